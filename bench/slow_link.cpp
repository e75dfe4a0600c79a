/*
 * Runs a loopback TCP relay that holds data for a fixed one-way delay in each direction and counts
 * client turns. The constructor binds an ephemeral port and starts the accept thread. For each
 * accepted client, that thread connects to the server port and starts two relay threads, one per
 * direction, kept in a Connection owned by connections_. Each relay queues what it reads with a
 * due time and writes it out in order once due, so reading goes on while data waits. The
 * destructor writes to the wake pipe to stop accepting, then destroys the connections, which shut
 * down and join their threads.
 */
#include "bench/slow_link.h"

#include <arpa/inet.h>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvora::bench {

using Clock = std::chrono::steady_clock;

// One client with its server connection: a thread per direction.
struct SlowLink::Connection {
    int client = -1, server = -1;
    // Set by the server-to-client relay and cleared by the next client piece, so turns_ grows once
    // per request even when the request arrives in several reads; it starts true so the first
    // client data counts.
    std::atomic<bool> lastFromServer{true};  // the next client data starts a turn
    std::thread up, down;
    // Shutdown wakes the relay threads blocked in poll, because their reads return 0; the
    // descriptors are closed only after both threads have been joined.
    ~Connection() {
        // Either side closing ends both threads (shutdown wakes their poll).
        if (client >= 0) shutdown(client, SHUT_RDWR);
        if (server >= 0) shutdown(server, SHUT_RDWR);
        if (up.joinable()) up.join();
        if (down.joinable()) down.join();
        if (client >= 0) close(client);
        if (server >= 0) close(server);
    }
};

namespace {

// Turns off Nagle's algorithm so small pieces go out at once; a failure is ignored.
void noDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Loops because send may write less than asked; MSG_NOSIGNAL makes a closed peer an error return
// rather than SIGPIPE; returns false on an error or zero write.
bool writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

SlowLink::SlowLink(int serverPort, std::chrono::milliseconds oneWay) : serverPort_(serverPort), oneWay_(oneWay) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The zeroed port asks the kernel for an ephemeral port, which getsockname reads back into
    // port_.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0) {
        if (listener_ >= 0) close(listener_);
        throw std::runtime_error("the slow link cannot listen on loopback");
    }
    port_ = ntohs(addr.sin_port);
    // The accept thread starts last, once port_ and the wake pipe exist.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

SlowLink::~SlowLink() {
    const char c = 0;
    (void)!write(wake_[1], &c, 1);
    acceptor_.join();
    connections_.clear();
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
}

void SlowLink::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // A failed poll, for example one interrupted by a signal, is simply retried.
        if (poll(fds, 2, -1) < 0) continue;
        // The wake pipe is checked before accepting, so shutdown wins over a pending client.
        if (fds[1].revents) return;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(serverPort_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // If the server cannot be reached, the client is closed at once and sees its connection
        // drop.
        if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            if (server >= 0) close(server);
            close(client);
            continue;
        }
        noDelay(client);
        noDelay(server);
        auto c = std::make_unique<Connection>();
        c->client = client;
        c->server = server;
        // The threads hold a raw pointer; the Connection stays at this address inside its
        // unique_ptr, and its destructor joins them before it is freed.
        Connection* raw = c.get();
        c->up = std::thread([this, raw] { relay(raw->client, raw->server, true, raw); });
        c->down = std::thread([this, raw] { relay(raw->server, raw->client, false, raw); });
        connections_.push_back(std::move(c));
    }
}

// Reads what arrives and writes each piece on once its delay has passed, in
// order; reading goes on while pieces wait, as on a real link.
void SlowLink::relay(int from, int to, bool fromClient, Connection* c) {
    std::deque<std::pair<Clock::time_point, std::string>> waiting;
    bool open = true;
    std::vector<char> buffer(1 << 16);
    while (open || !waiting.empty()) {
        // -1 blocks until data when nothing waits; otherwise the timeout is the milliseconds until
        // the oldest piece is due, rounded up and at least 0 (a piece due in 3.2 ms gives 4).
        int timeout = -1;
        if (!waiting.empty()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(waiting.front().first - Clock::now());
            timeout = static_cast<int>(std::max<long>(0, left.count()));
        }
        // When a piece is already due, reading is skipped to send it; once the source has closed,
        // the thread just sleeps until the next due time.
        if (timeout != 0 && open) {
            pollfd p{from, POLLIN, 0};
            if (poll(&p, 1, timeout) > 0) {
                const ssize_t n = recv(from, buffer.data(), buffer.size(), 0);
                if (n <= 0) {
                    open = false;
                } else {
                    // exchange clears the flag and returns its old value in one step, so only the
                    // first client read after an answer counts.
                    if (fromClient && c->lastFromServer.exchange(false)) ++turns_;
                    if (!fromClient) c->lastFromServer = true;
                    // Due times only grow, so the deque stays in time order: with 10 ms, data read
                    // at t=0 and t=4 leaves at 10 and 14.
                    waiting.emplace_back(Clock::now() + oneWay_,
                                         std::string(buffer.data(), static_cast<std::size_t>(n)));
                }
            }
        } else if (timeout > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
        }
        while (!waiting.empty() && waiting.front().first <= Clock::now()) {
            // A failed write drops everything still queued and stops reading.
            if (!writeAll(to, waiting.front().second.data(), waiting.front().second.size())) {
                waiting.clear();
                open = false;
                break;
            }
            waiting.pop_front();
        }
    }
    // Half-closes the destination so its peer reads end of stream.
    shutdown(to, SHUT_WR);
}

}  // namespace kelvora::bench
