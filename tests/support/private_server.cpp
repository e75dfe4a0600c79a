/*
 * Starts and stops a Firebird server owned by one test process, driving tools/fbserver-private.sh
 * through bash. setUp makes a database folder in a temporary folder, picks a closed loopback port,
 * runs the script's prepare step with the SYSDBA password in the environment, then calls start,
 * which runs the script's run step and polls the port until it accepts connections. kill sends
 * SIGKILL and waits for the port to close, so start can be called again on the same port. portOpen
 * is the one probe that tells both that the server is ready and that it is gone, and
 * requirePrivateServer turns a failed setUp into a hard failure or a skip.
 */
#include "tests/support/private_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/test_support.h"

namespace kelvora::test {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

}  // namespace

// A blocking connect succeeds only when something listens; a refusal gives false. The socket is
// closed either way.
bool portOpen(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    const sockaddr_in addr = loopback(port);
    const bool open = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return open;
}

PrivateServer::PrivateServer(std::string sysdbaPassword) : sysdbaPassword_(std::move(sysdbaPassword)) {
    // With KELVORA_SOURCE_DIR unset, the path becomes "/tools/fbserver-private.sh", which setUp's
    // existence check then reports.
    script_ = qEnvironmentVariable("KELVORA_SOURCE_DIR") + QStringLiteral("/tools/fbserver-private.sh");
}

// The server never outlives this object.
PrivateServer::~PrivateServer() { kill(); }

bool PrivateServer::setUp(QString* why) {
    // The reason is written only when the caller passed somewhere to put it.
    auto fail = [&](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    if (!dir_.isValid()) return fail(QStringLiteral("no temporary folder"));
    if (!QFile::exists(script_)) return fail(script_ + QStringLiteral(" not found (KELVORA_SOURCE_DIR)"));
    if (!QDir(dir_.path()).mkdir(QStringLiteral("db"))) return fail(QStringLiteral("cannot make the database folder"));
    // Three tries, each with a new port: the port can be taken between the probe and the server's
    // bind. prepare reruns each time because it is given the port.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = closedLoopbackPort();
        if (port_ == 0) return fail(QStringLiteral("no free loopback port"));
        QProcess prepare;
        prepare.setProcessChannelMode(QProcess::MergedChannels);
        // Through the environment: a password on a command line is anyone's to read.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FBSERVER_SYSDBA_PASSWORD"), QString::fromStdString(sysdbaPassword_));
        prepare.setProcessEnvironment(env);
        prepare.start(QStringLiteral("bash"),
                      {script_, QStringLiteral("prepare"), dir_.path(), QString::number(port_)});
        // prepare must end within 90 s, normally and with exit code 0; its merged output becomes
        // the reason.
        if (!prepare.waitForFinished(90000) || prepare.exitStatus() != QProcess::NormalExit || prepare.exitCode() != 0)
            return fail(QStringLiteral("prepare failed: ") + QString::fromLocal8Bit(prepare.readAll()).trimmed());
        QString reason;
        if (start(&reason)) return true;
        // Someone may have taken the port in the meantime; try another.
        if (why) *why = reason;
    }
    // After three failed starts the reason is that of the last start.
    return false;
}

bool PrivateServer::start(QString* why) {
    // Calling start while the server runs does nothing.
    if (running()) return true;
    process_ = std::make_unique<QProcess>();
    // Both streams are appended to one file, so output from every restart gathers there and the
    // start-up failure message can point to it.
    process_->setStandardOutputFile(dir_.path() + QStringLiteral("/firebird.out"), QIODevice::Append);
    process_->setStandardErrorFile(dir_.path() + QStringLiteral("/firebird.out"), QIODevice::Append);
    // Never outlive the test, however it ends.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process_->start(QStringLiteral("bash"), {script_, QStringLiteral("run"), dir_.path()});
    // A process that could not be launched within 10 s is dropped, so running() stays false.
    if (!process_->waitForStarted(10000)) {
        if (why) *why = QStringLiteral("the server did not start");
        process_.reset();
        return false;
    }
    // Polls for up to 30 s; waitForFinished(100) doubles as a pause that ends early when the
    // process exits, which the next pass then reports.
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (process_->state() != QProcess::Running) {
            if (why) *why = QStringLiteral("the server ended at start-up; see ") + dir_.path() + "/firebird.out";
            process_.reset();
            return false;
        }
        if (portOpen(port_)) return true;
        process_->waitForFinished(100);
    }
    if (why) *why = QStringLiteral("the server did not open its port within 30 s");
    // The half-started process is killed so it cannot open the port later.
    kill();
    return false;
}

void PrivateServer::kill() {
    if (!process_) return;
    // The signal goes only to a process Qt still sees as started, by its pid.
    if (process_->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(process_->processId()), SIGKILL);
        process_->waitForFinished(10000);
    }
    process_.reset();
    // The kernel closes the listening socket with the process; wait for it.
    QDeadlineTimer deadline(5000);
    while (port_ && portOpen(port_) && !deadline.hasExpired()) QThread::msleep(20);
}

// Returns false once the process has ended, even while process_ still exists.
bool PrivateServer::running() const { return process_ && process_->state() == QProcess::Running; }

qint64 PrivateServer::pid() const { return running() ? process_->processId() : 0; }

// Example: port 40123 gives "localhost/40123:".
std::string PrivateServer::prefix() const { return "localhost/" + std::to_string(port_) + ":"; }

// serial_ keeps locations distinct: the first call with "a" gives the prefix, the folder, then
// "/db/1-a.fdb".
std::string PrivateServer::newLocation(const std::string& name) {
    return prefix() + dir_.path().toStdString() + "/db/" + std::to_string(++serial_) + "-" + name + ".fdb";
}

void requirePrivateServer(PrivateServer& server) {
    QString why;
    if (server.setUp(&why)) return;
    // Only exactly "1" makes a failure fatal; std::_Exit ends the process at once, without exit
    // handlers or static destructors.
    const char* required = std::getenv("KELVORA_TEST_SERVER");
    if (required && std::strcmp(required, "1") == 0) {
        std::fprintf(stderr, "FAIL: KELVORA_TEST_SERVER=1 but no private Firebird server could be started: %s\n",
                     qPrintable(why));
        std::fflush(stderr);
        std::_Exit(1);
    }
    const QByteArray reason = ("no private Firebird server: " + why).toLocal8Bit();
    skipAll(reason.constData());
}

}  // namespace kelvora::test
