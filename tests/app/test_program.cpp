// The real executable: started beside its settings file, it shows its window
// and ends with exit code 0 when asked to close by SIGTERM or SIGINT, with
// the embedded database released (the same file opens again at once), also
// when its standard error is a pipe nobody reads any more. On a
// private X server of its own, its start-up order is watched from outside:
// the box of a failed connect comes before the window.

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#ifdef KELVORA_TEST_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include "tests/support/broken_pipe.h"
#include "tests/support/sales_test_db.h"
#include "tests/support/test_support.h"

class TestProgram : public QObject {
    Q_OBJECT
private slots:
    void closesOnSignal_data();
    void closesOnSignal();
    void connectFailureBoxBeforeWindow();
};

void TestProgram::closesOnSignal_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("withDatabase");
    QTest::addColumn<bool>("brokenStderr");
    QTest::newRow("SIGTERM, demo-like database") << int(SIGTERM) << true << false;
    QTest::newRow("SIGINT, no settings file") << int(SIGINT) << false << false;
    // Every log line also goes to the standard error: its writes fail and are dropped.
    QTest::newRow("SIGTERM, database, stderr a broken pipe") << int(SIGTERM) << true << true;
}

void TestProgram::closesOnSignal() {
    QFETCH(int, signal);
    QFETCH(bool, withDatabase);
    QFETCH(bool, brokenStderr);
    const QString exe = qEnvironmentVariable("KELVORA_BINARY_DIR") + "/app/Kelvora";
    QVERIFY2(QFile::exists(exe), qPrintable(exe));
    QTemporaryDir dir;
    const QString copy = dir.path() + "/Kelvora";
    QVERIFY(QFile::copy(exe, copy));
    const std::string db = (dir.path() + "/SALES.FDB").toStdString();
    if (withDatabase) {
        kelvora::test::createTestDatabase(db);
        QFile ini(dir.path() + "/Kelvora.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(("[General]\nFDB_SALES_FILE=" + db + "\n").c_str());
    }

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.path() + "/state");
    program.setProcessEnvironment(env);
    kelvora::test::BrokenPipe pipe;
    QVERIFY(pipe.valid());
    if (brokenStderr) pipe.attach(program, STDERR_FILENO);
    program.start(copy, {});
    QVERIFY(program.waitForStarted());
    QTest::qWait(2500);  // start-up: connection, settings, window shown
    QCOMPARE(program.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(program.processId()), signal);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // The file is free again: another engine instance opens it at once.
    if (withDatabase) QVERIFY(kelvora::test::readJournalRows({db, 3}).empty());
    // The log file got every line, the last one included.
    QFile log(dir.path() + "/state/kelvora/kelvora.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logText = log.readAll();
    QVERIFY(logText.endsWith("info kelvora.app: Kelvora ended\n"));
}

#ifdef KELVORA_TEST_HAVE_XCB
namespace {

// An X server of the test's own, without a window manager: the program's
// top-level windows are children of the root, and their mapping is seen there.
class PrivateDisplay {
public:
    bool start(QString& why) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            why = QStringLiteral("Xvfb is not installed (package xvfb)");
            return false;
        }
        for (int n = 200 + getpid() % 500, tries = 0; tries < 50; ++n, ++tries) {
            struct stat st;
            if (::stat(qPrintable(QStringLiteral("/tmp/.X%1-lock").arg(n)), &st) == 0) continue;
            name_ = QStringLiteral(":%1").arg(n);
            server_.start(xvfb, {name_, "-nolisten", "tcp", "-ac", "-screen", "0", "1024x768x24"});
            if (!server_.waitForStarted()) break;
            for (int i = 0; i < 100 && server_.state() == QProcess::Running; ++i) {
                xcb_ = xcb_connect(qPrintable(name_), nullptr);
                if (!xcb_connection_has_error(xcb_)) break;
                xcb_disconnect(xcb_);
                xcb_ = nullptr;
                QThread::msleep(50);
            }
            if (xcb_) break;
            server_.kill();
            server_.waitForFinished();
        }
        if (!xcb_) {
            why = QStringLiteral("Xvfb did not start");
            return false;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(xcb_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(xcb_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(xcb_);
        return true;
    }
    ~PrivateDisplay() {
        if (xcb_) xcb_disconnect(xcb_);
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(5000)) server_.kill();
            server_.waitForFinished();
        }
    }
    const QString& name() const { return name_; }

    // The next top-level window mapped, or 0 after `timeoutMs`.
    xcb_window_t nextMapped(int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs && !xcb_connection_has_error(xcb_)) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(xcb_)) {
                xcb_window_t mapped = 0;
                if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(e);
                    if (map->event == root_ && !map->override_redirect) mapped = map->window;
                }
                std::free(e);
                if (mapped) return mapped;
            }
            QThread::msleep(10);
        }
        return 0;
    }
    QString title(xcb_window_t window) {
        const xcb_atom_t utf8 = atom("UTF8_STRING");
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            xcb_, xcb_get_property(xcb_, 0, window, atom("_NET_WM_NAME"), utf8, 0, 1024), nullptr);
        QString text;
        if (r) {
            text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)),
                                     xcb_get_property_value_length(r));
            std::free(r);
        }
        return text;
    }
    // As the close box of a window manager does.
    void askToClose(xcb_window_t window) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = window;
        m.type = atom("WM_PROTOCOLS");
        m.data.data32[0] = atom("WM_DELETE_WINDOW");
        m.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(xcb_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(xcb_);
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(xcb_, xcb_intern_atom(xcb_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    QProcess server_;
    QString name_;
    xcb_connection_t* xcb_ = nullptr;
    xcb_window_t root_ = 0;
};

}  // namespace
#endif

void TestProgram::connectFailureBoxBeforeWindow() {
#ifndef KELVORA_TEST_HAVE_XCB
    kelvora::test::skipAll("built without the X client library (package libxcb1-dev)");
#else
    QString why;
    PrivateDisplay display;
    if (!display.start(why)) kelvora::test::skipAll(qPrintable(why));

    const QString exe = qEnvironmentVariable("KELVORA_BINARY_DIR") + "/app/Kelvora";
    QTemporaryDir dir;
    const QString copy = dir.path() + "/Kelvora";
    QVERIFY(QFile::copy(exe, copy));
    {
        QFile ini(dir.path() + "/Kelvora.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\nFDB_SALES_FILE=/nonexistent/folder/SALES.FDB\n");
    }

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(env);
    program.start(copy, {});
    QVERIFY(program.waitForStarted());

    // The first window on the screen is the connect's box, captioned with the
    // program title; the window is not shown yet.
    const xcb_window_t box = display.nextMapped(30000);
    QVERIFY2(box != 0, "no window came up");
    QCOMPARE(display.title(box), QStringLiteral("Kelvora"));
    QCOMPARE(display.nextMapped(500), xcb_window_t(0));
    display.askToClose(box);

    // Start-up completes and the window opens, not connected.
    const xcb_window_t window = display.nextMapped(30000);
    QVERIFY2(window != 0, "the window did not open after the box");
    QTRY_COMPARE_WITH_TIMEOUT(display.title(window), QStringLiteral("Kelvora - Non Active"), 5000);

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
#endif
}

QTEST_GUILESS_MAIN(TestProgram)
#include "test_program.moc"
