// kelvora-demo-db: the demo database and settings file it leaves behind.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include "settings/profile_file.h"
#include "tests/support/sales_test_db.h"
#include "tests/support/test_support.h"

using namespace kelvora;

class TestDemoDb : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void createsDemoDatabaseAndSettings();
    void leavesExistingFilesAlone();
    void refusesBadArguments_data();
    void refusesBadArguments();

private:
    // Runs the tool in the temporary folder, so relative arguments resolve there. Returns the exit
    // code, or -1 after a two-minute timeout or an abnormal exit. Standard output and standard
    // error are joined into *out only when it is given.
    int run(const QStringList& args, QString* out = nullptr) {
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        p.start(KELVORA_DEMO_DB_TOOL, args);
        if (!p.waitForFinished(120000)) return -1;
        if (out) *out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QTemporaryDir dir_;
};

void TestDemoDb::initTestCase() {
    // Without a folder or the built tool, the whole run is skipped rather than failing every case.
    if (!dir_.isValid()) test::skipAll("no temporary folder");
    if (!QFile::exists(KELVORA_DEMO_DB_TOOL)) test::skipAll("kelvora-demo-db not built");
}

void TestDemoDb::createsDemoDatabaseAndSettings() {
    QString out;
    // A relative path: the settings file must name the database absolutely.
    QCOMPARE(run({"demo.fdb", "--ini", "Kelvora.ini", "--today", "2005-05-02"}, &out), 0);
    // The expected value is the absolute path, although the tool was given only a relative name.
    const std::string location = (dir_.path() + "/demo.fdb").toStdString();
    QVERIFY2(QFile::exists(QString::fromStdString(location)), qPrintable(out));

    const ProfileFile ini((dir_.path() + "/Kelvora.ini").toStdString());
    QCOMPARE(ini.readString("General", "FDB_SALES_FILE", ""), location);
    QCOMPARE(ini.readString("General", "DEFAULT_STORE", ""), std::string("0000"));

    const test::TestDatabase db{location, 3};
    // One row per payment code: how many stores use it and the code's first and last close dates.
    const auto codes =
        test::querySql(db,
                       "select Pymt_MASCODE, count(distinct Pymt_Store), min(Pymt_CloseDate), max(Pymt_CloseDate) "
                       "from POS_PAYMENT group by 1 order by 1");
    QStringList seen;
    for (const auto& row : codes) {
        seen << QString::fromStdString(*row[0]);
        QCOMPARE(*row[1], std::string("2"));                    // both stores use every code
        QCOMPARE(*row[3], std::string("2005-05-01 00:00:00"));  // up to yesterday, dated at midnight
    }
    for (const char* code : {"CASH", "VISA", "MASTER", "AMEX", "EDC", "OTHER", "GC"})
        QVERIFY2(seen.contains(code), qPrintable(seen.join(',')));

    const auto shares =
        test::querySql(db,
                       "select count(*), sum(case when Pymt_Status = 'NS' then 1 else 0 end), "
                       "sum(case when Pymt_ACTPAID * 100 <> floor(Pymt_ACTPAID) * 100 then 1 else 0 end), "
                       "min(Pymt_CloseDate), count(distinct Pymt_CloseDate) from POS_PAYMENT");
    // With more than 500 rows, the shares give proportions: over 80% "NS", over half with cents,
    // and 28 distinct close dates.
    const double all = std::stod(*shares[0][0]);
    QVERIFY(all > 500);
    QVERIFY(std::stod(*shares[0][1]) > 0.8 * all);  // mostly "NS"
    QVERIFY(std::stod(*shares[0][2]) > 0.5 * all);  // amounts with cents
    QCOMPARE(*shares[0][4], std::string("28"));     // every day of the recent weeks

    // The day before --today is there for store "0000" through the program's own query.
    const auto cash =
        test::querySql(db,
                       "Select Sum(Pymt_ACTPAID) From POS_PAYMENT\r\nWHERE Pymt_CloseDate='05/01/2005'\r\n"
                       "AND Pymt_Store='0000'\r\nAND Pymt_Status='NS'\r\nAND Pymt_MASCODE='CASH'\r\n");
    QVERIFY(cash[0][0].has_value());
    QVERIFY(std::stod(*cash[0][0]) > 0);
    // Older days are already sent, as "SEND" journals them; the last two are not,
    // so the first GET Sales of yesterday goes through.
    const auto journal = test::readJournalRows(db);
    // 28 days end on 2005-05-01, and 26 journal rows end on 2005-04-29, so the last two days have
    // no SEND entry.
    QCOMPARE(journal.size(), std::size_t(26));
    QCOMPARE(journal.back().date, (db::Timestamp{{2005, 4, 29}, 0, 0, 0, 0}));
    for (const auto& row : journal) {
        QCOMPARE(row.store, std::string("0000"));
        QVERIFY(row.memo && row.memo->rfind("> START SEND ", 0) == 0);
        // Every memo has exactly 11 line breaks.
        QCOMPARE(std::count(row.memo->begin(), row.memo->end(), '\n'), 11L);
    }
}

void TestDemoDb::leavesExistingFilesAlone() {
    const QString dbPath = dir_.path() + "/existing.fdb";
    const QString iniPath = dir_.path() + "/existing.ini";
    // Both files get content that is not a database; the tool must still exit with 0, report "left
    // alone", and leave every byte as it was.
    for (const QString& path : {dbPath, iniPath}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a database");
    }
    QString out;
    QCOMPARE(run({dbPath, "--ini", iniPath}, &out), 0);
    QVERIFY2(out.contains("left alone"), qPrintable(out));
    for (const QString& path : {dbPath, iniPath}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("not a database"));
    }
}

void TestDemoDb::refusesBadArguments_data() {
    QTest::addColumn<QStringList>("args");
    // Each row must exit with 2 and leave no x.fdb behind, so the arguments are checked before any
    // file is created.
    QTest::newRow("no path") << QStringList{};
    // February 30 is refused, so the date is checked against the calendar, not only by its format.
    QTest::newRow("bad date") << QStringList{"x.fdb", "--today", "2005-02-30"};
    QTest::newRow("date without value") << QStringList{"x.fdb", "--today"};
    QTest::newRow("unknown option") << QStringList{"x.fdb", "--force"};
}

void TestDemoDb::refusesBadArguments() {
    QFETCH(QStringList, args);
    QCOMPARE(run(args), 2);
    QVERIFY(!QFile::exists(dir_.path() + "/x.fdb"));
}

QTEST_GUILESS_MAIN(TestDemoDb)
#include "test_demo_db.moc"
