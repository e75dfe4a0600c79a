// The real launcher against a stand-in xdg-open placed first on PATH, which
// keeps a copy of the page it is given, as a browser reads it.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <string>

#include "submit/browser_launcher.h"
#include "submit/submission_page.h"
#include "tests/support/test_support.h"

using kelvora::submit::PageTimes;
using kelvora::submit::XdgOpenLauncher;
using namespace std::chrono_literals;

namespace {

constexpr int kLeakedFd = 57;

// Quick to hand over and read, so that a test's launcher is soon done.
constexpr PageTimes kQuick{5000ms, 100ms};

bool waitFor(const QString& path, int ms, bool there = true) {
    QElapsedTimer t;
    t.start();
    while (QFile::exists(path) != there) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(20);
    }
    return true;
}

// What the launcher tells the diagnostics log, from any thread.
std::mutex messagesMutex;
QStringList messages;
QtMessageHandler previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category && QByteArray(context.category) == "kelvora.submit") {
        const std::lock_guard lock(messagesMutex);
        messages << text;
    }
    if (previousHandler) previousHandler(type, context, text);
}

QStringList takeMessages() {
    const std::lock_guard lock(messagesMutex);
    return std::exchange(messages, {});
}

// What the stand-in wrote: "key value" lines.
struct Record {
    qint64 pid = -1;
    QString pageMode;  // the page's mode and owner, as the stand-in found them
    quint64 sigBlk = ~0ull;
    quint64 sigIgn = ~0ull;
    QStringList fds;
    QString stdoutTarget;
    QString stderrTarget;
    QString lock;  // FIREBIRD_LOCK, or "(unset)"
    int argc = -1;
    QStringList args;
};

Record readRecord(const QString& path) {
    Record r;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return r;
    const QString text = QString::fromLatin1(f.readAll());
    for (const QString& line : text.split('\n')) {
        // "key value"; /proc's own lines put a tab after the key.
        static const QRegularExpression separator(QStringLiteral("[ \t]"));
        const qsizetype sp = line.indexOf(separator);
        const QString key = line.left(sp < 0 ? line.size() : sp);
        const QString value = sp < 0 ? QString() : line.mid(sp + 1);
        if (key == "pid")
            r.pid = value.toLongLong();
        else if (key == "page-mode")
            r.pageMode = value;
        else if (key == "SigBlk:")
            r.sigBlk = value.trimmed().toULongLong(nullptr, 16);
        else if (key == "SigIgn:")
            r.sigIgn = value.trimmed().toULongLong(nullptr, 16);
        else if (key == "fds")
            r.fds = value.split(' ', Qt::SkipEmptyParts);
        else if (key == "stdout")
            r.stdoutTarget = value;
        else if (key == "stderr")
            r.stderrTarget = value;
        else if (key == "lock")
            r.lock = value;
        else if (key == "argc")
            r.argc = value.toInt();
        else if (key == "arg")
            r.args << value;
    }
    return r;
}

bool isGoneOrAlive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray s = stat.readAll();
    const qsizetype close = s.lastIndexOf(')');
    return close < 0 || s.mid(close + 2, 1) != "Z";
}

// Children of this process that ended and were never waited for.
int zombieChildren() {
    int count = 0;
    const QString self = QString::number(::getpid());
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray s = stat.readAll();
        const qsizetype close = s.lastIndexOf(')');
        if (close < 0) continue;
        const QList<QByteArray> rest = s.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest[0] == "Z" && rest[1] == self.toLatin1()) ++count;
    }
    return count;
}

quint64 bit(int sig) { return 1ull << (sig - 1); }

}  // namespace

class TestBrowserLauncher : public QObject {
    Q_OBJECT

    QTemporaryDir work_;
    QString bin_;
    QString runtime_;  // the user's private runtime folder
    QByteArray oldPath_;
    QString oldCwd_;
    int runs_ = 0;

    QString nextRecord() { return work_.filePath(QStringLiteral("record%1").arg(++runs_)); }
    QStringList pagesLeft() const { return QDir(runtime_).entryList(QDir::NoDotAndDotDot | QDir::AllEntries); }
    QString startRecording(const char* linger) {
        const QString record = nextRecord();
        qputenv("KELVORA_XDG_RECORD", QFile::encodeName(record));
        qputenv("KELVORA_XDG_LINGER", linger);
        return record;
    }

private slots:
    void initTestCase() {
        const QByteArray source = qgetenv("KELVORA_SOURCE_DIR");
        if (source.isEmpty() || !work_.isValid()) kelvora::test::skipAll("no source dir or temporary dir");
        const QString standIn = QString::fromLocal8Bit(source) + "/tests/submit/xdg-open";
        bin_ = work_.filePath("bin");
        QDir().mkpath(bin_);
        // A copy, so the execute bit does not depend on how the tree was checked out.
        const QString target = bin_ + "/xdg-open";
        if (!QFile::copy(standIn, target) ||
            !QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser | QFile::ExeUser))
            kelvora::test::skipAll("cannot install the stand-in xdg-open");
        oldPath_ = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin_) + ":" + oldPath_);
        runtime_ = work_.filePath("run");
        if (!QDir().mkdir(runtime_) ||
            !QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                                                 QFile::WriteUser | QFile::ExeUser))
            kelvora::test::skipAll("cannot make a private runtime folder");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_));
        previousHandler = qInstallMessageHandler(recordMessage);
        // A shell that ran the URL would create its files here.
        oldCwd_ = QDir::currentPath();
        QDir::setCurrent(work_.path());
    }

    void init() { takeMessages(); }

    void cleanupTestCase() {
        qInstallMessageHandler(previousHandler);
        qputenv("PATH", oldPath_);
        QDir::setCurrent(oldCwd_);
    }

    // xdg-open gets the page's file: URL, which holds nothing of the URL; the
    // page is the user's alone and leads to the URL; it goes once read.
    void pageArrivesInsteadOfTheUrl_data() {
        QTest::addColumn<QByteArray>("url");
        QTest::newRow("plain") << QByteArray("http://h/SubmitSales.asmx/SubmitSalesTransaction?userName=a&password=b");
        QTest::newRow("blanks and ampersands")
            << QByteArray("http://h/x?userName=John Smith&password=p w&&cashSales=1");
        QTest::newRow("semicolons and quotes")
            << QByteArray("http://h/x?userName=a;touch x;&password='\"; touch x; echo \"'");
        QTest::newRow("command substitution") << QByteArray("https://h/x?password=$(touch x)&others=`touch x`");
        QTest::newRow("redirections and globs") << QByteArray("http://h/x?p=>x <y |touch x * ~ ${HOME} \\n");
        QTest::newRow("Latin-1 letters") << QByteArray("http://h/x?userName=caf\xE9&password=\xFC");
    }

    void pageArrivesInsteadOfTheUrl() {
        QFETCH(QByteArray, url);
        const QString record = startRecording("0");
        {
            XdgOpenLauncher launcher({}, PageTimes{60000ms, 100ms});
            launcher.open(url.toStdString());
            QVERIFY2(waitFor(record, 10000), "the stand-in was not started");
            const Record r = readRecord(record);
            QCOMPARE(r.argc, 1);
            const QString argument = r.args.value(0);
            static const QRegularExpression pageUrl("^file://(/.*/kelvora-send-[0-9a-f]{32}\\.html)$");
            const QRegularExpressionMatch match = pageUrl.match(argument);
            QVERIFY2(match.hasMatch(), qPrintable(argument));
            QCOMPARE(QFileInfo(match.captured(1)).absolutePath(), runtime_);
            QVERIFY(!argument.contains("userName") && !argument.contains("password") && !argument.contains("h/x"));
            QCOMPARE(r.pageMode, QStringLiteral("600 %1").arg(::geteuid()));
            QFile page(record + ".page");
            QVERIFY(page.open(QIODevice::ReadOnly));
            QVERIFY(page.readAll() ==
                    QByteArray::fromStdString(kelvora::submit::submissionPageHtml(url.toStdString())));
            QVERIFY(waitFor(record + ".done", 10000));
            // Read once xdg-open ended: gone soon after, long before its hand-over time.
            QVERIFY2(waitFor(match.captured(1), 15000, false), "the page stays after the browser had it");
        }
        QVERIFY(pagesLeft().isEmpty());
        QVERIFY2(!QFile::exists(work_.filePath("x")), "the URL was run by a shell");
        for (const QString& m : takeMessages()) QVERIFY(!m.contains("userName") && !m.contains("password"));
    }

    // Nothing but a web address is sent: the page would hand anything else
    // to the browser, javascript: too. Nothing is started, nothing written.
    void onlyWebAddressesAreSent_data() {
        QTest::addColumn<QByteArray>("url");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("javascript") << QByteArray("javascript:alert('userName=a&password=b')");
        QTest::newRow("file") << QByteArray("file:///etc/passwd?userName=a&password=b");
        QTest::newRow("no scheme") << QByteArray("sales.example/x?userName=a&password=b");
    }

    void onlyWebAddressesAreSent() {
        QFETCH(QByteArray, url);
        const QString record = startRecording("0");
        {
            XdgOpenLauncher launcher({}, kQuick);
            launcher.open(url.toStdString());
            QVERIFY(pagesLeft().isEmpty());
        }
        QCOMPARE(takeMessages(),
                 QStringList{"xdg-open was not started: the submission URL is no http or https address"});
        QCOMPARE(zombieChildren(), 0);
        QVERIFY(!QFile::exists(record));
    }

    // No page, no browser: the cause goes to the log, as when xdg-open fails to start.
    void pageNotWritten() {
        const QString record = startRecording("0");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(work_.filePath("missing")));
        {
            XdgOpenLauncher launcher({}, kQuick);
            launcher.open("http://h/x?userName=a&password=b");
        }
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_));
        qunsetenv("TMPDIR");
        const QStringList told = takeMessages();
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].startsWith("xdg-open was not started: the submission page could not be written: "
                                    "XDG_RUNTIME_DIR is not set to a full path, and the temporary folder "),
                 qPrintable(told[0]));
        QCOMPARE(zombieChildren(), 0);
        QVERIFY(!QFile::exists(record));
    }

    // The caller does not wait for the browser, the browser gets a clean signal
    // state and none of our descriptors, its output (the URL with the password,
    // when no browser takes it) never reaches ours, and the finished child is
    // reaped.
    void startsDetachedCleanAndReaped() {
        const QString record = startRecording("2");
        XdgOpenLauncher launcher({}, kQuick);

        // As the program's main thread: SIGINT and SIGTERM blocked, SIGPIPE ignored.
        sigset_t block, oldMask;
        sigemptyset(&block);
        sigaddset(&block, SIGINT);
        sigaddset(&block, SIGTERM);
        QCOMPARE(pthread_sigmask(SIG_BLOCK, &block, &oldMask), 0);
        struct sigaction ignore {
        }, oldPipe{};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &oldPipe);
        // A descriptor without close-on-exec, as a library might leave one.
        const int fd = ::open("/dev/null", O_RDONLY);
        QVERIFY(fd >= 0);
        QVERIFY(::dup2(fd, kLeakedFd) == kLeakedFd);
        ::close(fd);

        QElapsedTimer t;
        t.start();
        launcher.open("http://h/x?a=1");
        const qint64 took = t.elapsed();

        ::close(kLeakedFd);
        sigaction(SIGPIPE, &oldPipe, nullptr);
        pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);

        QVERIFY2(took < 1500, qPrintable(QStringLiteral("open() took %1 ms").arg(took)));
        QVERIFY2(!QFile::exists(record + ".done"), "open() waited for the browser");

        QVERIFY2(waitFor(record, 10000), "the stand-in was not started");
        const Record r = readRecord(record);
        QCOMPARE(r.argc, 1);
        QVERIFY(r.pid > 0);
        QCOMPARE(r.sigBlk & (bit(SIGINT) | bit(SIGTERM)), 0ull);
        QCOMPARE(r.sigIgn & (bit(SIGINT) | bit(SIGTERM) | bit(SIGPIPE)), 0ull);
        QVERIFY2(!r.fds.contains(QString::number(kLeakedFd)), qPrintable(r.fds.join(' ')));
        QCOMPARE(r.stdoutTarget, QStringLiteral("/dev/null"));
        QCOMPARE(r.stderrTarget, QStringLiteral("/dev/null"));

        QVERIFY(waitFor(record + ".done", 10000));
        QElapsedTimer reap;
        reap.start();
        while (!isGoneOrAlive(r.pid) && reap.elapsed() < 5000) QThread::msleep(20);
        QVERIFY2(isGoneOrAlive(r.pid), "the finished child stays a zombie");
    }

    // What the program set for its own database engine stays with it; the
    // same variable set before the program started reaches the browser.
    void withheldVariablesStayBehind_data() {
        QTest::addColumn<bool>("withheld");
        QTest::addColumn<QString>("lock");
        QTest::newRow("set by the program") << true << "(unset)";
        QTest::newRow("set by the user") << false << "/srv/locks";
    }
    void withheldVariablesStayBehind() {
        QFETCH(bool, withheld);
        QFETCH(QString, lock);
        const QString record = nextRecord();
        qputenv("KELVORA_XDG_RECORD", QFile::encodeName(record));
        qputenv("KELVORA_XDG_LINGER", "0");
        qputenv("FIREBIRD_LOCK", "/srv/locks");
        XdgOpenLauncher(withheld ? std::vector<std::string>{"FIREBIRD_LOCK"} : std::vector<std::string>{})
            .open("http://h/x?a=1");
        qunsetenv("FIREBIRD_LOCK");
        QVERIFY2(waitFor(record, 10000), "the stand-in was not started");
        QCOMPARE(readRecord(record).lock, lock);
        QVERIFY(waitFor(record + ".done", 10000));
    }

    // xdg-open runs the browser itself (a desktop without its own opener) and
    // stays: the page goes once the browser has had it, the child is reaped
    // when it ends.
    void pageGoesWhileXdgOpenStays() {
        const QString record = startRecording("6");
        XdgOpenLauncher launcher({}, PageTimes{300ms, 300ms});
        launcher.open("http://h/x?a=1");
        QVERIFY(waitFor(record, 10000));
        QVERIFY(QFile::exists(record + ".page"));
        QElapsedTimer t;
        t.start();
        while (!pagesLeft().isEmpty() && t.elapsed() < 5000) QThread::msleep(20);
        QVERIFY2(pagesLeft().isEmpty(), "the page stays while xdg-open runs");
        QVERIFY2(!QFile::exists(record + ".done"), "the stand-in ended too early for this test");
        const Record r = readRecord(record);
        QVERIFY(waitFor(record + ".done", 15000));
        QElapsedTimer reap;
        reap.start();
        while (!isGoneOrAlive(r.pid) && reap.elapsed() < 5000) QThread::msleep(20);
        QVERIFY2(isGoneOrAlive(r.pid), "the finished child stays a zombie");
    }

    // At the program's exit, right after SEND: the page stays until the
    // browser has had it, then goes; the wait ends with the hand-over.
    void removePagesWaitsForTheBrowser() {
        const QString record = startRecording("0");
        QElapsedTimer t;
        {
            XdgOpenLauncher launcher({}, PageTimes{60000ms, 1000ms});
            launcher.open("http://h/x?a=1");
            t.start();
            launcher.removePages();
            QVERIFY(pagesLeft().isEmpty());
        }
        QVERIFY2(t.elapsed() < 30000, "removePages() waited for the hand-over time though xdg-open had ended");
        QFile page(record + ".page");
        QVERIFY2(page.open(QIODevice::ReadOnly), "the page was removed before the browser had it");
        QVERIFY(page.readAll() == QByteArray::fromStdString(kelvora::submit::submissionPageHtml("http://h/x?a=1")));
    }

    void missingProgramReportsNothing() {
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(work_.filePath("nowhere")));
        {
            XdgOpenLauncher launcher({}, kQuick);
            launcher.open("http://h/x?a=1");
            QVERIFY2(pagesLeft().isEmpty(), "a page nobody will read stays");
        }
        qputenv("PATH", path);
        QCOMPARE(zombieChildren(), 0);
        QCOMPARE(takeMessages(), QStringList{"xdg-open could not be started: No such file or directory"});
    }
};

QTEST_GUILESS_MAIN(TestBrowserLauncher)
#include "test_browser_launcher.moc"
