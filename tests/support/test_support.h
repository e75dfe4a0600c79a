#pragma once
// Shared bits of the test executables.

#include <QString>
#include <QTest>
#include <QtGlobal>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelvora::test {

inline constexpr int kSkipCode = 77;

// Ends the whole test executable as "skipped" (CTest's SKIP_RETURN_CODE):
// a test that cannot set up what it needs must never count as passed.
[[noreturn]] inline void skipAll(const char* reason) {
    std::fprintf(stderr, "SKIP: %s\n", reason);
    std::fflush(stderr);
    std::_Exit(kSkipCode);
}

// A loopback port that nothing listens on: the kernel picks one that is
// free, and it is released again at once. Never assume a fixed port is closed.
inline int closedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// "localhost/PORT:" of such a port: a server location that nothing answers.
inline std::string closedServerPrefix() { return "localhost/" + std::to_string(closedLoopbackPort()) + ":"; }

}  // namespace kelvora::test

// QCOMPARE of std::string shows the texts.
namespace QTest {
template <>
inline char* toString(const std::string& text) {
    return toString(QByteArray::fromStdString(text));
}
}  // namespace QTest

// QCOMPARE compares doubles loosely; sums must be the exact nearest double.
#define COMPARE_EXACT(actual, expected) \
    QVERIFY2((actual) == (expected),    \
             qPrintable(QString("%1 != %2").arg(double(actual), 0, 'g', 17).arg(double(expected), 0, 'g', 17)))
