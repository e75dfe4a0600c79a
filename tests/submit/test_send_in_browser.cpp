// SEND end to end with a real browser: Debian's Chromium, headless, is the
// desktop's default for web pages and links (a private XDG configuration
// that the real xdg-open reads), and a small service on loopback records
// what it is asked. The service must get the request it got when the URL
// itself was on the browser's command line, and no process's arguments may
// hold the user name or password while SEND runs.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "cycle/send.h"
#include "firebird/firebird_client.h"
#include "sql/sql_connection.h"
#include "sql/sql_query.h"
#include "statements/journal_insert.h"
#include "submit/browser_launcher.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/sales_test_db.h"
#include "tests/support/test_support.h"

using namespace kelvora;
using namespace std::chrono_literals;
using Fields = std::array<std::string, kSubmissionFieldCount>;

extern char** environ;

namespace {

// The web service: answers every request with a short page and keeps each
// request's head (request line and headers).
class LoopbackService {
public:
    LoopbackService() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackService() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }

    // The first request that is not for the browser's icon.
    std::optional<QByteArray> waitForRequest(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        const auto found = [this]() -> std::optional<QByteArray> {
            for (const QByteArray& r : requests_)
                if (!r.startsWith("GET /favicon.ico ")) return r;
            return std::nullopt;
        };
        arrived_.wait_for(lock, limit, [&] { return found().has_value(); });
        return found();
    }
    void forget() {
        const std::lock_guard lock(mutex_);
        requests_.clear();
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            QByteArray head;
            while (!head.contains("\r\n\r\n") && head.size() < 65536) {
                pollfd c{client, POLLIN, 0};
                if (::poll(&c, 1, 5000) <= 0) break;
                char buffer[4096];
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0) break;
                head.append(buffer, n);
            }
            static const char answer[] =
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 8\r\nConnection: close\r\n\r\n"
                "received";
            (void)!::write(client, answer, sizeof answer - 1);
            ::close(client);
            // A browser opens connections ahead and may close them unused.
            if (!head.contains("\r\n\r\n")) continue;
            {
                const std::lock_guard lock(mutex_);
                requests_ << head.left(head.indexOf("\r\n\r\n"));
            }
            arrived_.notify_all();
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    QList<QByteArray> requests_;
};

// Reads every process's arguments over and over until stopped, and notes
// the processes whose arguments hold one of the secrets (never the secret).
class ArgumentScan {
public:
    explicit ArgumentScan(QList<QByteArray> secrets) : secrets_(std::move(secrets)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                scanOnce();
                ++passes_;
            }
        });
    }
    ~ArgumentScan() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int passes() const { return passes_; }
    QStringList hits() {
        const std::lock_guard lock(mutex_);
        return hits_;
    }

private:
    void scanOnce() {
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!entry.front().isDigit()) continue;
            QFile cmdline("/proc/" + entry + "/cmdline");
            if (!cmdline.open(QIODevice::ReadOnly)) continue;
            const QByteArray args = cmdline.readAll();
            for (qsizetype i = 0; i < secrets_.size(); ++i) {
                if (!args.contains(secrets_[i])) continue;
                // The program, never the argument that holds the secret.
                const QString hit = QStringLiteral("secret %1 in the arguments of process %2 (%3)")
                                        .arg(i)
                                        .arg(entry, QString::fromLocal8Bit(args.left(args.indexOf('\0'))));
                const std::lock_guard lock(mutex_);
                if (!hits_.contains(hit)) hits_ << hit;
            }
        }
    }

    QList<QByteArray> secrets_;
    std::atomic<bool> stop_{false};
    std::atomic<int> passes_{0};
    std::mutex mutex_;
    QStringList hits_;
    std::thread thread_;
};

class RecordingView final : public cycle::ISendView {
public:
    QStringList log;
    void addToLog(const std::string& text) override { log << QString::fromLatin1(text.c_str()); }
    void clearLog() override { log.clear(); }
    bool ignoreDateFound() const override { return false; }
    void disableSend() override {}
};

QByteArray randomToken() {
    unsigned char bytes[8];
    if (::getrandom(bytes, sizeof bytes, 0) != sizeof bytes) return "kelvoraTestToken";
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex();
}

// Processes whose arguments hold `mark`.
QList<qint64> processesWith(const QByteArray& mark) {
    QList<qint64> pids;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline("/proc/" + entry + "/cmdline");
        if (entry.front().isDigit() && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(mark))
            pids << entry.toLongLong();
    }
    return pids;
}

// The request's head without the fetch metadata a browser sets by who asked
// (the operator on a command line, or a page), which no service reads.
QByteArrayList headersBesidesFetchMetadata(const QByteArray& head) {
    QByteArrayList kept;
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray lower = line.trimmed().toLower();
        if (lower.startsWith("sec-fetch-site:") || lower.startsWith("sec-fetch-user:")) continue;
        kept << line.trimmed();
    }
    return kept;
}

}  // namespace

class TestSendInBrowser : public QObject {
    Q_OBJECT

    QTemporaryDir work_;
    QString runtime_;
    QString chromium_;
    int runs_ = 0;
    std::unique_ptr<LoopbackService> service_;

    // Ends the browser of a run (the processes that carry its profile) and
    // waits until they are gone.
    void endBrowser(const QByteArray& profile) {
        for (int round = 0; round < 100; ++round) {
            const QList<qint64> pids = processesWith(profile);
            if (pids.isEmpty()) return;
            for (const qint64 pid : pids) ::kill(static_cast<pid_t>(pid), round < 50 ? SIGTERM : SIGKILL);
            QThread::msleep(100);
        }
    }

    // A fresh profile for the next browser start, handed through the wrapper.
    QByteArray nextProfile() {
        const QByteArray profile = QFile::encodeName(work_.filePath(QStringLiteral("profile%1").arg(++runs_)));
        qputenv("KELVORA_TEST_PROFILE", profile);
        return profile;
    }

    // What the service gets when the browser is given the URL itself, as
    // xdg-open handed SEND's argument on before; the scan sees the secrets on
    // the command line then. (The browser straight away: xdg-open's own
    // reading of a URL with a Latin-1 letter goes astray in a UTF-8 locale.)
    QByteArray requestAsBefore(const std::string& url, const QList<QByteArray>& secrets, QStringList& hits) {
        const QByteArray profile = nextProfile();
        service_->forget();
        ArgumentScan scan(secrets);
        // The URL's bytes as they are, as SEND handed them on.
        std::string program = QFile::encodeName(work_.filePath("browser")).toStdString();
        std::string argument = url;
        char* argv[] = {program.data(), argument.data(), nullptr};
        // What the browser prints stays out of the test's output.
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&quiet, STDOUT_FILENO, STDERR_FILENO);
        pid_t pid = -1;
        const int error = posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&quiet);
        if (error != 0) return {};
        const std::optional<QByteArray> request = service_->waitForRequest(90s);
        scan.stop();
        hits = scan.hits();
        endBrowser(profile);
        int status = 0;
        waitpid(pid, &status, 0);
        return request.value_or(QByteArray());
    }

private slots:
    void initTestCase() {
        const bool required = qgetenv("KELVORA_TEST_BROWSER") == "1";
        const auto cannot = [required](const char* why) {
            if (required) {
                std::fprintf(stderr, "FAIL: KELVORA_TEST_BROWSER=1 but %s\n", why);
                std::fflush(stderr);
                std::_Exit(1);
            }
            test::skipAll(why);
        };
        chromium_ = QStandardPaths::findExecutable("chromium");
        if (chromium_.isEmpty()) cannot("chromium is not installed (Debian package chromium)");
        QProcess version;
        version.start(chromium_, {"--version"});
        if (!version.waitForFinished(60000) || version.exitStatus() != QProcess::NormalExit || version.exitCode() != 0)
            cannot("chromium does not run here");
        if (QStandardPaths::findExecutable("xdg-open").isEmpty()) QFAIL("xdg-open is not installed");
        if (!work_.isValid()) test::skipAll("no temporary folder");

        // The desktop: Chromium, headless, opens web pages and http(s) links.
        for (const char* folder : {"data/applications", "config", "empty", "home", "run"})
            QVERIFY(QDir().mkpath(work_.filePath(folder)));
        runtime_ = work_.filePath("run");
        QVERIFY(QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadUser | QFile::WriteUser | QFile::ExeUser));
        const QString wrapper = work_.filePath("browser");
        QFile script(wrapper);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(
            ("#!/bin/sh\n"
             "exec timeout 180 " +
             chromium_.toLocal8Bit() +
             " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
             " --disable-background-networking --disable-component-update --disable-sync"
             " --user-data-dir=\"$KELVORA_TEST_PROFILE\" \"$@\"\n"));
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QFile desktop(work_.filePath("data/applications/kelvora-test-browser.desktop"));
        QVERIFY(desktop.open(QIODevice::WriteOnly));
        desktop.write(("[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + wrapper.toLocal8Bit() +
                       " %U\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n"));
        desktop.close();
        QFile mimeapps(work_.filePath("config/mimeapps.list"));
        QVERIFY(mimeapps.open(QIODevice::WriteOnly));
        mimeapps.write(
            "[Default Applications]\ntext/html=kelvora-test-browser.desktop\n"
            "x-scheme-handler/http=kelvora-test-browser.desktop\nx-scheme-handler/"
            "https=kelvora-test-browser.desktop\n");
        mimeapps.close();

        // xdg-open's generic method, with a display to choose by type, and nothing of this machine's desktop.
        for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "BROWSER", "WAYLAND_DISPLAY"})
            qunsetenv(name);
        qputenv("DISPLAY", ":kelvora-test");
        qputenv("HOME", QFile::encodeName(work_.filePath("home")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(work_.filePath("data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(work_.filePath("config")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(work_.filePath("empty")));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(work_.filePath("empty")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_));

        service_ = std::make_unique<LoopbackService>();
        QVERIFY(service_->port() > 0);
    }

    void cleanupTestCase() { service_.reset(); }

    // The fields as typed, user name and password made up for each run.
    void sameRequestAsBefore_data() {
        QTest::addColumn<QByteArrayList>("fields");  // 1 to 9; USER and PWD get the run's secrets
        QTest::addColumn<bool>("plain");             // the request line can be written out
        QTest::newRow("as GET Sales leaves them")
            << QByteArrayList{"userName=USER",         "&password=PWD",          "&transactionDateTime=1-May-2005",
                              "&cashSales=1234.50",    "&creditCardVisa=200.00", "&creditCardMaster=0.00",
                              "&creditCardAmex=15.25", "&creditCardOthers=0.00", "&others=7.10"}
            << true;
        QTest::newRow("typed text: blanks, quotes, markup, percent, Latin-1")
            << QByteArrayList{"userName=O'Neil USER",
                              "&password=a\"b<c>d'e%20f%zz{g}|h\\i^j`kPWD",
                              "&transactionDateTime=1-May-2005",
                              "&cashSales=12,5 'x'",
                              "&creditCardVisa=</script>",
                              "&creditCardMaster=caf\xE9",
                              "&creditCardAmex=\xC3\xA9",
                              "&creditCardOthers=\t0.00",
                              "&others=7.10"}
            << false;
    }

    void sameRequestAsBefore() {
        QFETCH(QByteArrayList, fields);
        QFETCH(bool, plain);
        const QByteArray user = "kvuser" + randomToken();
        const QByteArray password = "kvpw" + randomToken();
        Fields f;
        f[0] = "http://127.0.0.1:" + std::to_string(service_->port()) + "/SubmitSales.asmx/SubmitSalesTransaction?";
        for (std::size_t i = 1; i < f.size(); ++i) {
            QByteArray text = fields[qsizetype(i - 1)];
            text.replace("USER", user).replace("PWD", password);
            f[i] = text.toStdString();
        }
        const QList<QByteArray> secrets{user, password};

        QTemporaryDir dbDir;
        QVERIFY(dbDir.isValid());
        const test::TestDatabase db = test::createTestDatabaseOrSkip(dbDir.filePath("sales.fdb").toStdString());
        sql::SqlConnection connection(firebird::makeFirebirdClient());
        connection.setParameterList(sql::connectParameterList(db.location));
        sql::SqlStatement insert(connection, statements::journalInsertLines());
        RecordingView view;
        const test::FixedClock clock;

        // SEND, scanning every process's arguments until the service has answered.
        const QByteArray profile = nextProfile();
        service_->forget();
        std::optional<QByteArray> request;
        QStringList hits;
        int passes = 0;
        {
            submit::XdgOpenLauncher launcher({}, submit::PageTimes{30000ms, 2000ms});
            ArgumentScan scan(secrets);
            cycle::send(insert, cycle::SendInput{f, {2005, 5, 1}, "0000"}, view, launcher,
                        RegionalSettings::englishUnitedStates(), clock);
            request = service_->waitForRequest(90s);
            scan.stop();
            hits = scan.hits();
            passes = scan.passes();
            QVERIFY2(request.has_value(), "the service got no request from the browser");
            QVERIFY2(processesWith(profile).size() > 0, "the browser is not the test's");
            endBrowser(profile);
            launcher.removePages();
            QVERIFY2(QDir(runtime_).isEmpty(), "the page stays after the browser had it");
        }
        QVERIFY2(hits.isEmpty(), qPrintable(hits.join('\n')));
        QVERIFY(passes > 1);
        QVERIFY(!view.log.contains(QString::fromLatin1(cycle::kPostingError.data())));
        QCOMPARE(test::readJournalRows(db).size(), std::size_t(1));

        const QByteArray requestLine = request->left(request->indexOf("\r\n"));
        QVERIFY(!request->contains("\nReferer:") && !request->contains("\nCookie:"));
        if (plain) {
            std::string target = joinSubmissionUrl(f);
            target = target.substr(target.find("/SubmitSales.asmx"));
            QVERIFY2(requestLine == "GET " + QByteArray::fromStdString(target) + " HTTP/1.1",
                     "the request line is not the URL's path and query");
        }

        // Before: the URL on the browser's command line. The scan must have seen it there.
        QStringList hitsBefore;
        const QByteArray before = requestAsBefore(joinSubmissionUrl(f), secrets, hitsBefore);
        QVERIFY2(!before.isEmpty(), "the service got no request when the URL was the browser's argument");
        QVERIFY2(!hitsBefore.isEmpty(), "the scan did not see the secrets on the command lines of before");
        QVERIFY2(requestLine == before.left(before.indexOf("\r\n")), "the request line differs from before");
        QVERIFY2(headersBesidesFetchMetadata(*request) == headersBesidesFetchMetadata(before),
                 "the request's headers differ from before");
    }
};

QTEST_GUILESS_MAIN(TestSendInBrowser)
#include "test_send_in_browser.moc"
