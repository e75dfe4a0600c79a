#pragma once
// A slow link for the benchmark: a TCP relay on loopback that holds every
// piece of data for a fixed delay in each direction before passing it on, in
// front of the Firebird server (the kernel's traffic shaping needs rights
// these machines do not give).

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kelvora::bench {

class SlowLink {
public:
    // Listens on an ephemeral loopback port and relays to 127.0.0.1:`serverPort`.
    // Throws std::runtime_error when it cannot listen.
    SlowLink(int serverPort, std::chrono::milliseconds oneWay);
    ~SlowLink();
    SlowLink(const SlowLink&) = delete;
    SlowLink& operator=(const SlowLink&) = delete;

    int port() const { return port_; }
    std::chrono::milliseconds oneWay() const { return oneWay_; }
    // Requests the clients made: a client's data after an answer (or first).
    long turns() const { return turns_.load(); }

private:
    struct Connection;
    void acceptLoop();
    void relay(int from, int to, bool fromClient, Connection* c);

    int serverPort_;
    std::chrono::milliseconds oneWay_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};  // closes the accept loop
    std::atomic<long> turns_{0};
    std::thread acceptor_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace kelvora::bench
