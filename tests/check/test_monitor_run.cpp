// kelvora-check --monitor through its entry point, against real embedded
// databases and a clock fixed at 8 May 2005: the seven days watched by
// default are 1 to 7 May. Each state, what is counted and what is not, and
// that the count needs no read-write transaction.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "check/command_line.h"
#include "check/monitor_run.h"
#include "tests/check/check_test_support.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/sales_test_db.h"

using namespace kelvora;
using check::MonitorState;
using test::writeIni;

namespace {

// One row of the states table. The arguments go between --monitor and the folder. The settings
// field chooses which settings file is written. The line is a regular expression anchored at both
// ends, so a literal "|" must be written "\\|" and ".*" stands for parts such as the temporary
// path.
struct MonitorCase {
    QStringList arguments{};  // before the folder
    std::vector<demo::Payment> payments{};
    std::vector<test::JournalRow> journal{};
    demo::SchemaOptions schema{};
    QString settings = "database";  // "database", "missing database", "none"
    MonitorState state = MonitorState::Ok;
    QString line{};  // a pattern for the whole line
};

// Every date in these rows falls in May 2005. With the clock on the 8th, the watched days are 1 to
// 7 May.
CalendarDate may(int day) { return {2005, 5, day}; }

// With the defaults, this is the journal row of store "0000" and period "T" at midnight of that
// day, which marks the day as sent.
test::JournalRow sent(int day, const char* store = "0000", const char* period = "T") {
    return {store, {may(day)}, period, std::string("> START SEND")};
}

}  // namespace

// Lets QTest::addColumn and QFETCH carry a whole MonitorCase per row.
Q_DECLARE_METATYPE(MonitorCase)

class TestMonitorRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }
    void states_data();
    void states();
    void readOnly();

private:
    // Each row gets its own fresh folder (case1, case2, ...) under one temporary directory, so
    // databases and settings files never mix between rows.
    QString newFolder() {
        const QString folder = dir_.path() + "/case" + QString::number(++serial_);
        QDir().mkdir(folder);
        return folder;
    }
    // Builds "--monitor", the row's arguments, then the folder. A refused command line becomes a
    // verdict whose state is the parser's exit code; for example, UNKNOWN exit 3 becomes
    // MonitorState(3), which relies on exit codes and state values being equal.
    check::MonitorVerdict monitor(const QString& folder, const QStringList& arguments) {
        std::vector<std::string> args{"--monitor"};
        for (const QString& a : arguments) args.push_back(a.toStdString());
        args.push_back(folder.toStdString());
        const check::ParsedCommandLine parsed = check::parseCommandLine(args);
        if (!parsed.command) return {MonitorState(parsed.exitCode), parsed.errorLine};
        test::FixedClock clock;
        clock.time = {may(8), 9, 0, 0};
        return check::runMonitor(*parsed.command, clock);
    }
    QTemporaryDir dir_;
    int serial_ = 0;
};

void TestMonitorRun::states_data() {
    using test::payment;
    QTest::addColumn<MonitorCase>("c");
    // The performance data of a count of zero, with the default thresholds; the "|" is escaped for
    // the regular expression.
    const char* const none = " \\| unsent_days=0;0;2;0";
    QTest::newRow("nothing unsent") << MonitorCase{
        .payments = {payment("1.00", may(1)), payment("2.00", may(7))},
        .journal = {sent(1), sent(7)},
        .line = QString("KELVORA OK - no unsent day in the 7 days from 2005-05-01 to 2005-05-07") + none};
    // Two payments on the 3rd still make one unsent day, because days are counted and not
    // payments.
    QTest::newRow("one unsent day") << MonitorCase{
        .payments = {payment("1.00", may(1)), payment("2.00", may(3)), payment("2.50", may(3), "VISA")},
        .journal = {sent(1)},
        .state = MonitorState::Warning,
        .line =
            "KELVORA WARNING - 1 unsent day in the 7 days from 2005-05-01 to 2005-05-07: 2005-05-03 "
            "\\| unsent_days=1;0;2;0"};
    // Only what Unsent days would list: the store's "NS" payments at
    // midnight of a watched day, with no journal row of that store and "T".
    QTest::newRow("three unsent days; what does not count") << MonitorCase{
        .payments = {payment("1.00", may(2)), payment("1.00", may(4)), payment("1.00", may(6)),
                     payment("1.00", {2005, 4, 30}), payment("1.00", may(8)), payment("1.00", may(5), "CASH", "0001"),
                     payment("1.00", may(1), "CASH", "0000", "VD"), payment("1.00", may(3)), payment("1.00", may(7))},
        .journal = {sent(3), sent(7, "0001"), sent(7, "0000", "X"), {"0000", {may(6), 10, 0, 0}, "T", {}}},
        .state = MonitorState::Critical,
        .line =
            "KELVORA CRITICAL - 4 unsent days in the 7 days from 2005-05-01 to 2005-05-07: 2005-05-02, "
            "2005-05-04, 2005-05-06, 2005-05-07 \\| unsent_days=4;0;2;0"};
    // --days 1 watches only 7 May, so the payment on the 2nd is not counted.
    QTest::newRow("--days 1: yesterday only")
        << MonitorCase{.arguments = {"--days", "1"},
                       .payments = {payment("1.00", may(2)), payment("1.00", may(7))},
                       .state = MonitorState::Warning,
                       .line = "KELVORA WARNING - 1 unsent day on 2005-05-07: 2005-05-07 \\| unsent_days=1;0;2;0"};
    // Three unsent days lie inside warning 0..3, so the line is OK; ".*" skips the span of days.
    QTest::newRow("thresholds of its own")
        << MonitorCase{.arguments = {"--warning", "3", "--critical=5"},
                       .payments = {payment("1.00", may(2)), payment("1.00", may(4)), payment("1.00", may(6))},
                       .line =
                           "KELVORA OK - 3 unsent days in the 7 days .*: 2005-05-02, 2005-05-04, 2005-05-06 "
                           "\\| unsent_days=3;3;5;0"};
    // A payment at 12:30 is not counted for that day, because only midnight payments make a sale
    // day.
    QTest::newRow("payments at another time of day are no sale of that day") << MonitorCase{
        .payments = {demo::Payment{"1.00", {may(5), 12, 30, 0}}},
        .line = QString("KELVORA OK - no unsent day in the 7 days from 2005-05-01 to 2005-05-07") + none};
    // The settings file names a database that was never created, which gives a CRITICAL line that
    // names the file.
    QTest::newRow("the database does not open") << MonitorCase{
        .settings = "missing database",
        .state = MonitorState::Critical,
        .line = "KELVORA CRITICAL - database \".*/MISSING.FDB\" does not open: I/O error during \"open\" .*"};
    // A schema without the journal memo column makes the check CRITICAL, naming the table and the
    // missing column.
    QTest::newRow("a column is missing") << MonitorCase{
        .schema = {.journalMemo = false},
        .state = MonitorState::Critical,
        .line = "KELVORA CRITICAL - database \".*/SALES.FDB\": table STK_PERIOD_CLOSE: S_MEMO is missing .*"};
    QTest::newRow("no settings") << MonitorCase{.settings = "none",
                                                .state = MonitorState::Unknown,
                                                .line = "KELVORA UNKNOWN - no settings file .*/Kelvora.ini"};
    // A refused command line returns through monitor() as UNKNOWN without touching the database.
    QTest::newRow("a wrong command line") << MonitorCase{.arguments = {"--warning", "5", "--critical", "2"},
                                                         .state = MonitorState::Unknown,
                                                         .line = "KELVORA UNKNOWN - thresholds out of order: .*"};
}

void TestMonitorRun::states() {
    QFETCH(MonitorCase, c);
    const QString folder = newFolder();
    const std::string location = (folder + "/SALES.FDB").toStdString();
    // The database is created for every row, including rows whose settings never point to it.
    const test::TestDatabase db = test::createTestDatabaseOrSkip(location, c.schema);
    if (!c.payments.empty()) test::insertPayments(db, c.payments);
    for (const test::JournalRow& row : c.journal) test::insertJournalRow(db, row);
    if (c.settings == "database") writeIni(folder, db.location);
    if (c.settings == "missing database") writeIni(folder, (folder + "/MISSING.FDB").toStdString());

    const check::MonitorVerdict verdict = monitor(folder, c.arguments);
    // On a mismatch the failure message shows the actual line.
    QVERIFY2(QRegularExpression("^" + c.line + "$").match(QString::fromStdString(verdict.line)).hasMatch(),
             verdict.line.c_str());
    QCOMPARE(int(verdict.state), int(c.state));
    // For every row the exit code equals the state's number.
    QCOMPARE(verdict.exitCode(), int(c.state));
    QVERIFY(!QString::fromStdString(verdict.line).contains("orchardly"));
}

// Counted on a database that refuses every read-write transaction as it starts.
void TestMonitorRun::readOnly() {
    const QString folder = newFolder();
    const std::string location = (folder + "/SALES.FDB").toStdString();
    const test::TestDatabase db = test::createTestDatabaseOrSkip(location);
    test::insertPayments(db, {test::payment("1.00", may(4))});
    // The trigger raises on the start of any transaction that is not read-only, so a count opened
    // read-write would fail instead of giving the WARNING below.
    test::runSql(db, "CREATE EXCEPTION READ_WRITE_REFUSED 'read-write transaction refused'");
    test::runSql(db,
                 "CREATE TRIGGER REFUSE_READ_WRITE ON TRANSACTION START AS BEGIN "
                 "IF (RDB$GET_CONTEXT('SYSTEM', 'READ_ONLY') = 'FALSE') THEN EXCEPTION READ_WRITE_REFUSED; END");
    writeIni(folder, db.location);
    const check::MonitorVerdict verdict = monitor(folder, {});
    // An exact comparison rather than a pattern, so the "|" stands unescaped.
    QCOMPARE(QString::fromStdString(verdict.line),
             QString("KELVORA WARNING - 1 unsent day in the 7 days from 2005-05-01 to 2005-05-07: 2005-05-04 "
                     "| unsent_days=1;0;2;0"));
}

QTEST_GUILESS_MAIN(TestMonitorRun)
#include "test_monitor_run.moc"
