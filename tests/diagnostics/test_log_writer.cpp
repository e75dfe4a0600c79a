// The log writer on real files: the size cap and its one older file, a file
// that cannot be written (no folder to be had, a full disk), and what the
// redaction leaves of a connection's parameter list.

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QtTest>

#include "diagnostics/log_categories.h"
#include "diagnostics/log_writer.h"
#include "diagnostics/redaction.h"
#include "tests/support/test_support.h"

using namespace kelvora::diagnostics;

class TestLogWriter : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { removeLogWriter(); }
    void fileIsCappedWithOneOlderFile();
    void unwritableFileNeverDisturbs_data();
    void unwritableFileNeverDisturbs();
    void stateFolder();
    void parameterListLosesThePassword();
};

void TestLogWriter::fileIsCappedWithOneOlderFile() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/state/kelvora/kelvora.log";  // folders made as needed
    installLogWriter(path, false);
    const QString filler(200, u'x');
    for (int i = 0; i < 15000; ++i) qCWarning(lcApp).noquote() << i << filler;  // about 3 MiB
    qCWarning(lcApp, "the last line");
    const QFileInfo current(path), older(path + ".1");
    QVERIFY(current.exists());
    QVERIFY(older.exists());
    QVERIFY(current.size() <= kLogFileLimit);
    QVERIFY(older.size() <= kLogFileLimit);
    QVERIFY(older.size() > kLogFileLimit - 1024);
    QCOMPARE(QDir(dir.path() + "/state/kelvora").entryList(QDir::Files).size(), 2);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(content.endsWith("warning kelvora.app: the last line\n"));
    QVERIFY(content.startsWith("20"));  // every line starts with its date
}

void TestLogWriter::unwritableFileNeverDisturbs_data() {
    QTest::addColumn<QString>("path");
    // Root writes any folder, so a folder that cannot be made stands for a
    // read-only one; /dev/full refuses every write as a full disk does.
    QTest::newRow("no folder to be had") << QStringLiteral("%1/a-file/kelvora/kelvora.log");
    QTest::newRow("full disk") << QStringLiteral("/dev/full");
}

void TestLogWriter::unwritableFileNeverDisturbs() {
    QFETCH(QString, path);
    QTemporaryDir dir;
    QFile blocker(dir.path() + "/a-file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    installLogWriter(path.arg(dir.path()), false);
    for (int i = 0; i < 100; ++i) qCWarning(lcSalesDb, "line %d", i);
    QVERIFY(QFileInfo(dir.path() + "/a-file").size() == 0);
    // Still logging, still running.
    qCInfo(lcApp, "after");
}

void TestLogWriter::stateFolder() {
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/var/tmp/state");
    QCOMPARE(defaultLogFilePath(), QStringLiteral("/var/tmp/state/kelvora/kelvora.log"));
    qputenv("XDG_STATE_HOME", "relative/ignored");
    QCOMPARE(defaultLogFilePath(), QDir::homePath() + "/.local/state/kelvora/kelvora.log");
    qunsetenv("XDG_STATE_HOME");
    QCOMPARE(defaultLogFilePath(), QDir::homePath() + "/.local/state/kelvora/kelvora.log");
    if (!saved.isNull()) qputenv("XDG_STATE_HOME", saved);
}

void TestLogWriter::parameterListLosesThePassword() {
    const QString text =
        redactedParameterList({"DriverName=Interbase", "Database=host:/x.fdb", "User_Name=sysdba", "Password=orchardly",
                               "PASSWORD =a", "password=with=equals", "Passwords=kept"});
    QCOMPARE(text, QStringLiteral("DriverName=Interbase; Database=host:/x.fdb; User_Name=sysdba; Password=(hidden); "
                                  "PASSWORD =(hidden); password=(hidden); Passwords=kept"));
}

QTEST_GUILESS_MAIN(TestLogWriter)
#include "test_log_writer.moc"
