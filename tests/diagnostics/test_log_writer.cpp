// The log writer on real files: the size cap and its one older file, several
// processes rotating the same file, a file that cannot be written (no folder to be had, a full disk), and what the
// redaction leaves of a connection's parameter list.

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <map>
#include <memory>
#include <vector>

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
    void processesTakeTurnsRotating();
    void processesWriteAtOnce();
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

namespace {

constexpr qint64 kSmallLimit = 4096;

// One log line of a driver: who wrote it and its number.
using Entry = std::pair<QString, int>;

// The lines of the older file, then of the current one; fails on a torn line
// or a file past the cap.
std::vector<Entry> readBothFiles(const QString& path, qint64 limit, qint64* olderSize) {
    static const QRegularExpression lineFormat(
        QStringLiteral("^20\\S+ \\S+ \\d+ warning kelvora.app: (\\w+) (\\d+) \\.+$"));
    std::vector<Entry> entries;
    for (const QString& name : {path + ".1", path}) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("cannot read %s", qPrintable(name));
            return {};
        }
        if (name.endsWith(".1")) *olderSize = file.size();
        if (file.size() > limit) {
            qWarning("%s: %lld bytes", qPrintable(name), file.size());
            return {};
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            const QRegularExpressionMatch m = lineFormat.match(QString::fromLatin1(line));
            if (!m.hasMatch()) {
                qWarning("torn line: %s", line.constData());
                return {};
            }
            entries.emplace_back(m.captured(1), m.captured(2).toInt());
        }
    }
    return entries;
}

// A driver process writing on command.
class Driver {
public:
    Driver(const QString& path, const QString& tag) : tag_(tag) {
        process_.setReadChannel(QProcess::StandardOutput);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(LOG_WRITER_DRIVER), {path, QString::number(kSmallLimit), tag});
    }
    ~Driver() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) process_.kill();
    }
    // Writes `count` lines and waits until they are written.
    bool write(int count, std::vector<Entry>& order) {
        process_.write(QByteArray::number(count) + '\n');
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(10000)) return false;
        for (int i = 0; i < count; ++i) order.emplace_back(tag_, next_++);
        return process_.readLine() == "ok\n";
    }

private:
    QProcess process_;
    QString tag_;
    int next_ = 0;
};

}  // namespace

// The window and kelvora-check take turns on one file: one rotates it while
// the other still holds it open. The two files keep exactly the latest lines
// in the order they were written, the older one full: nothing goes into the
// rotated file, and nothing is renamed over it.
void TestLogWriter::processesTakeTurnsRotating() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/kelvora.log";
    Driver window(path, "window"), check(path, "check");
    std::vector<Entry> order;
    // About 37 lines fit in a file.
    QVERIFY(window.write(30, order));
    QVERIFY(check.write(1, order));    // opens the same file
    QVERIFY(window.write(10, order));  // rotates it
    QVERIFY(check.write(40, order));   // rotates once more
    QVERIFY(window.write(5, order));

    qint64 olderSize = 0;
    const std::vector<Entry> kept = readBothFiles(path, kSmallLimit, &olderSize);
    QVERIFY(!kept.empty());
    QVERIFY2(olderSize > kSmallLimit - 200, qPrintable(QString::number(olderSize)));
    QVERIFY(kept.size() < order.size());
    const std::vector<Entry> latest(order.end() - static_cast<std::ptrdiff_t>(kept.size()), order.end());
    QVERIFY(kept == latest);
}

// Three processes write one small-capped file at once and rotate it again and
// again: no torn line, no file past the cap, and of each writer's lines the
// two files keep an unbroken run up to its last line (none at all when the
// others' later lines pushed them out).
void TestLogWriter::processesWriteAtOnce() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/kelvora.log";
    constexpr int kLines = 20000;
    const QStringList tags{"alpha", "beta", "gamma"};
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const QString& tag : tags) {
        writers.push_back(std::make_unique<QProcess>());
        writers.back()->setProcessChannelMode(QProcess::ForwardedChannels);
        writers.back()->start(QStringLiteral(LOG_WRITER_DRIVER),
                              {path, QString::number(kSmallLimit), tag, QString::number(kLines)});
    }
    for (auto& w : writers) {
        QVERIFY(w->waitForFinished(60000));
        QCOMPARE(w->exitStatus(), QProcess::NormalExit);
        QCOMPARE(w->exitCode(), 0);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"kelvora.log", "kelvora.log.1"}));

    qint64 olderSize = 0;
    const std::vector<Entry> kept = readBothFiles(path, kSmallLimit, &olderSize);
    QVERIFY(!kept.empty());
    std::map<QString, std::vector<int>> byWriter;
    for (const auto& [tag, number] : kept) byWriter[tag].push_back(number);
    for (const auto& [tag, numbers] : byWriter) {
        QCOMPARE(numbers.back(), kLines - 1);
        for (std::size_t i = 1; i < numbers.size(); ++i)
            QVERIFY2(numbers[i] == numbers[i - 1] + 1,
                     qPrintable(QStringLiteral("%1: %2 follows %3").arg(tag).arg(numbers[i]).arg(numbers[i - 1])));
    }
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
