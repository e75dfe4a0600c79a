// kelvora-check as the installer runs it: its verdict lines and exit code
// for a good database, a missing file, a server that is down, a wrong
// password, a missing column, a column of the wrong kind, a filter with a
// typo, a table without the index, and a user who may not write the settings
// folder or the embedded engine's lock folder; the store's own database
// login and the built-in password on a server; its output on a pipe nobody
// reads any more.

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "tests/check/check_test_support.h"
#include "tests/support/broken_pipe.h"
#include "tests/support/private_server.h"
#include "tests/support/sales_test_db.h"

using namespace kelvora;
using test::writeIni;

namespace {

// The result of one run. exitCode stays -1 when the process times out or does not exit normally,
// and out holds stdout and stderr merged.
struct Run {
    int exitCode = -1;
    QString out;
};

// One verdicts row: how the database is made, which settings are written, the command line, the
// PATH, and the exit code and lines expected.
struct VerdictCase {
    // "missing" points the settings at a file that is never created. "down" puts the closed
    // server's prefix in front of the path, so nothing answers.
    QString database = "embedded";  // "embedded", "missing", "server" or "down"
    demo::SchemaOptions schema{};
    // Runs after the three payments are inserted, so it can change a column that already holds
    // rows.
    QString setupSql{};  // run on the new database after its payments
    QString store = "0000";
    QString extraIni{};
    // Placed before the folder, which check always appends last.
    QStringList arguments{};  // before the folder
    // false leaves the fake firefox off PATH, so only xdg-open is found.
    bool browser = true;      // a browser on PATH
    int exitCode = 0;
    // Each pattern is matched in multiline mode, so ^ and $ bind to single lines. A leading "!"
    // inverts the pattern: for example, "!\\x1b" passes only if no escape byte appears anywhere in
    // the output.
    QStringList expected{};  // patterns, each matching a whole line; "!" first: matching none
};

// A day with a payment: the statements run on a row.
void withPayment(const test::TestDatabase& db) { test::insertPayments(db, {test::payment("1.00", {2005, 5, 1})}); }

// Checks every pattern against the whole output, not in order. contains != none is true when a
// plain pattern matches or when a "!" pattern does not. For "!^OK    all fine", the "!" is dropped
// from the regex and the check passes only if no line starts with that text.
void expectLines(const QString& out, const QStringList& patterns) {
    for (const QString& pattern : patterns) {
        const bool none = pattern.startsWith('!');
        const QRegularExpression re(none ? pattern.mid(1) : pattern, QRegularExpression::MultilineOption);
        QVERIFY2(out.contains(re) != none, qPrintable(pattern + "\n--- output:\n" + out));
    }
}

}  // namespace

// Lets VerdictCase be carried in a QTest data column.
Q_DECLARE_METATYPE(VerdictCase)

class TestKelvoraCheck : public QObject {
    Q_OBJECT
private slots:
    // Runs once before all tests. It makes a copy of kelvora-check that user nobody can reach, a
    // state folder any user may write, and a fake desktop holding the real xdg-open and a firefox
    // that only exits 1.
    void initTestCase();
    void help();
    void verdicts_data();
    void verdicts();
    void noReadWriteTransaction();
    void settingsFileModes_data();
    void settingsFileModes();
    void asUserWithoutRights_data();
    void asUserWithoutRights();
    void databaseFileForAnAgent_data();
    void databaseFileForAnAgent();
    void wrongPassword();
    void storeLogin_data();
    void storeLogin();
    void brokenPipe_data();
    void brokenPipe();

private:
    // Runs the copied program with a controlled environment. asNobody wraps it in setpriv as user
    // nobody; arguments go before the folder; browser decides whether the fake firefox is on PATH;
    // a non-empty lockFolder is passed as FIREBIRD_LOCK.
    Run check(const QString& folder, bool asNobody = false, const QStringList& arguments = {}, bool browser = true,
              const QString& lockFolder = {});
    // Each call makes a fresh caseN folder below dir_, numbered through serial_, so no two rows
    // share settings or a database file.
    QString newFolder();
    // Holds the program copy, the state and xdg folders, and every case folder, for the whole test
    // run.
    QTemporaryDir dir_;
    int serial_ = 0;
};

void TestKelvoraCheck::initTestCase() {
    QVERIFY(dir_.isValid());
    // 0755 lets user nobody pass through the temporary folder, which is otherwise reachable only
    // by its owner.
    QCOMPARE(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    // A copy that user nobody can reach.
    QVERIFY(QFile::copy(QStringLiteral(KELVORA_CHECK), dir_.path() + "/kelvora-check"));
    QVERIFY(QDir().mkdir(dir_.path() + "/state"));
    // 0777 so the check can write to XDG_STATE_HOME even when it runs as nobody.
    QCOMPARE(::chmod(QFile::encodeName(dir_.path() + "/state").constData(), 0777), 0);
    // The desktop the check looks at: xdg-open and, for most runs, a browser
    // that is never started; no settings of the machine's desktop.
    for (const char* folder : {"xdg/bin", "xdg/browser", "xdg/empty"})
        QVERIFY(QDir().mkpath(dir_.path() + "/" + folder));
    // Unlike the opener test, this fails instead of skipping, because every verdict row expects an
    // xdg-open line.
    const QString xdgOpen = QStandardPaths::findExecutable("xdg-open");
    QVERIFY2(!xdgOpen.isEmpty(), "xdg-open is not installed");
    QVERIFY(QFile::link(xdgOpen, dir_.path() + "/xdg/bin/xdg-open"));
    QFile browser(dir_.path() + "/xdg/browser/firefox");
    QVERIFY(browser.open(QIODevice::WriteOnly));
    // The check never starts the fake browser; the browser only has to be found on PATH, so
    // exiting 1 is enough.
    browser.write("#!/bin/sh\nexit 1\n");
    browser.close();
    QVERIFY(browser.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                   QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    // 0755 on the xdg folder lets nobody reach the linked xdg-open and the fake browser.
    QCOMPARE(::chmod(QFile::encodeName(dir_.path() + "/xdg").constData(), 0755), 0);
}

QString TestKelvoraCheck::newFolder() {
    // serial_ starts at 0, so the first folder is case1, the second case2, and so on.
    const QString folder = dir_.path() + "/case" + QString::number(++serial_);
    QDir().mkdir(folder);
    return folder;
}

Run TestKelvoraCheck::check(const QString& folder, bool asNobody, const QStringList& arguments, bool browser,
                            const QString& lockFolder) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // FIREBIRD_LOCK moves the embedded engine's lock files into the given folder.
    if (!lockFolder.isEmpty()) env.insert(QStringLiteral("FIREBIRD_LOCK"), lockFolder);
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir_.path() + "/state");
    const QString xdg = dir_.path() + "/xdg";
    // Only the fake folders are on PATH, so no real browser or other program of the machine is
    // found. Without the browser, PATH is just xdg/bin.
    env.insert(QStringLiteral("PATH"), (browser ? xdg + "/browser:" : QString()) + xdg + "/bin");
    // Pointing all four XDG config and data variables at an empty folder leaves no default handler
    // for the lookup to find.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
        env.insert(QString::fromLatin1(name), xdg + "/empty");
    // Removed so that a value inherited from the runner cannot name a program.
    env.remove(QStringLiteral("BROWSER"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString program = dir_.path() + "/kelvora-check";
    // setpriv switches to nobody and nogroup and clears the supplementary groups, so no right the
    // runner holds through a group carries over.
    if (asNobody)
        p.start(QStandardPaths::findExecutable("setpriv"),
                QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", program} + arguments +
                    QStringList{folder});
    else
        p.start(program, arguments + QStringList{folder});
    Run r;
    // Waits up to two minutes. On timeout, the returned Run keeps exitCode -1 and empty output.
    if (!p.waitForFinished(120000)) return r;
    // A crash also gives -1. Callers treat -1 as a mismatch, or, for runs as nobody, as a reason
    // to skip.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAll());
    return r;
}

// Checks the first two usage lines exactly and key sentences of the exit-status text. It then
// checks that two folder arguments make the program exit with 2.
void TestKelvoraCheck::help() {
    QProcess p;
    p.start(dir_.path() + "/kelvora-check", {"--help"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    QVERIFY(
        out.startsWith("Usage: kelvora-check [--date YYYY-MM-DD] [FOLDER]\n"
                       "       kelvora-check --monitor [--days N] [--warning W] [--critical C] [FOLDER]\n"));
    QVERIFY(out.contains("0 when nothing blocks the daily cycle, 1 when something does"));
    QVERIFY(out.contains("Exit status with --monitor: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN."));
    // Reuses p for a second run now that the first has finished.
    p.start(dir_.path() + "/kelvora-check", {"a", "b"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 2);
}

void TestKelvoraCheck::verdicts_data() {
    QTest::addColumn<VerdictCase>("c");

    // Every line a good embedded run prints. The date 2005-05-03 is the latest of the three
    // payments that verdicts inserts, so it is the day the statements run for.
    const QStringList allGood{
        "^OK    settings file .*/Kelvora.ini: readable and writable by root$",
        "^OK    database \".*\" opens as user \"sysdba\" \\(\\d+ ms\\)$",
        "^OK    table POS_PAYMENT: Pymt_ACTPAID, Pymt_CloseDate, Pymt_Store, Pymt_Status, Pymt_MASCODE$",
        "^OK    table STK_PERIOD_CLOSE: S_STORE, S_DATE, S_PERIOD, S_MEMO$",
        "^OK    store code \"0000\": 4 characters fit \\(S_STORE 4, Pymt_Store 4\\)$",
        "^OK    statements run for 2005-05-03, the latest day with payments of store \"0000\"$",
        "^OK    already-sent query of GET Sales: runs for 2005-05-03$",
        "^OK    journal insert of SEND: prepares$",
        "^OK    journal listing of RETRV with memo heads: runs for 2005-05-03$",
        "^OK    journal listing of RETRV with measured memo heads: runs for 2005-05-03$",
        "^OK    journal listing of RETRV: runs for 2005-05-03$",
        "^OK    journal row of a RETRV line: runs for 2005-05-03$",
        "^OK    listing of Unsent days: runs for 2005-05-03$",
        "^OK    GET Sales's six totals in one request: runs for 2005-05-03$",
        "^OK    filter CASHSales \"Pymt_MASCODE='CASH'\": runs for 2005-05-03$",
        "^OK    filter OTHER \"Pymt_MASCODE='OTHER'\": runs for 2005-05-03$",
        "^OK    POS_PAYMENT has an index whose first column is Pymt_CloseDate$",
        "^OK    browser opener xdg-open: .*xdg-open$",
        "^OK    https links open in .*/xdg/browser/firefox, a known browser on PATH$",
        "^Result: nothing blocks the daily cycle \\(0 warnings\\)$"};
    // Which engine answered, after the opening.
    QStringList embeddedGood = allGood;
    // Index 2 puts the engine line after the database-open line, although expectLines does not
    // check order.
    embeddedGood.insert(2,
                        "^OK    database engine: embedded, Firebird 3\\.0 client library \\(LI-V3\\.0\\.\\d+\\.\\d+ "
                        "Firebird 3\\.0\\)$");
    QTest::newRow("good embedded database") << VerdictCase{.expected = embeddedGood};
    // The shared test server takes the built-in password: every copy of the program has that login.
    QStringList serverGood = allGood.mid(0, allGood.size() - 1);
    // %1 is the test server's major version, so the line accepts any build of that version.
    serverGood.insert(2, QStringLiteral("^OK    database server: LI-V%1\\.\\d+\\.\\d+\\.\\d+ Firebird %1\\.\\d+$")
                             .arg(test::testServerVersion()));
    serverGood << "^WARN  database \"localhost[:/].*\" is reached as user \"sysdba\" with the built-in database "
                  "password, which every copy of the program holds$"
               << "^      to do: the database administrator gives that user a password of this store's own on the "
                  "server, then set DB_USER and DB_PASSWORD in the \\[General\\] section of Kelvora.ini$"
               << "^Result: nothing blocks the daily cycle \\(1 warning\\)$";
    QTest::newRow("good database on the server") << VerdictCase{.database = "server", .expected = serverGood};
    // The file is never created, so opening fails and tables, statements, filters and index are
    // skipped. The browser checks still run, which leaves exactly one problem.
    QTest::newRow("missing file") << VerdictCase{
        .database = "missing",
        .exitCode = 1,
        .expected = {"^FAIL  database \".*/MISSING.FDB\" does not open as user \"sysdba\": I/O "
                     "error during \"open\".*SQLSTATE 08001.*$",
                     "^      to do: the database file is missing or cannot be read there.*$",
                     "^SKIP  tables, statements, filters and index: the database does not open$",
                     "^OK    browser opener xdg-open: .*$", "^Result: 1 problem blocks the daily cycle$"}};
    QTest::newRow("server down") << VerdictCase{
        .database = "down",
        .exitCode = 1,
        .expected = {"^FAIL  database \"localhost/\\d+:.*\" does not open as user \"sysdba\": "
                     "Unable to complete network request.*SQLSTATE 08006.*$",
                     "^      to do: no database server answers at that address.*$"}};
    // The schema option leaves out S_MEMO. This fails both the table check and the preparation of
    // SEND's insert, so the exit code is 1.
    QTest::newRow("journal without S_MEMO")
        << VerdictCase{.schema = {.journalMemo = false},
                       .exitCode = 1,
                       .expected = {"^FAIL  table STK_PERIOD_CLOSE \\(GET Sales, SEND and RETRV\\): "
                                    "S_MEMO is missing \\(.*Column unknown.*S_MEMO.*\\)$",
                                    "^FAIL  journal insert of SEND: the server refuses it: .*S_MEMO.*$"}};
    // The journal date is built as DATE instead of TIMESTAMP. POS_PAYMENT must still pass, which
    // shows the check goes on past the failing table.
    QTest::newRow("S_DATE of the wrong kind")
        << VerdictCase{.schema = {.journalDateAsDate = true},
                       .exitCode = 1,
                       .expected = {"^FAIL  table STK_PERIOD_CLOSE \\(GET Sales, SEND and RETRV\\): "
                                    "S_DATE is a date, the program needs a timestamp$",
                                    "^OK    table POS_PAYMENT: .*$"}};
    // The typo PYMT_MASCOD makes the server refuse the filter, while the other filters still run.
    // The combined request then lists the refused category as running its own statement.
    QTest::newRow("filter with a typo") << VerdictCase{
        .extraIni = "[Kelvora_Filter]\r\nCreditCardAMEX=Pymt_MASCOD='AMEX'\r\n",
        .exitCode = 1,
        .expected = {"^FAIL  filter CreditCardAMEX \"Pymt_MASCOD='AMEX'\": the server refuses it, so the category "
                     "would be sent as \"0\": .*Column unknown.*PYMT_MASCOD.*$",
                     "^      to do: correct the filter on the Settings page and press UPDATE$",
                     "^OK    filter CASHSales \"Pymt_MASCODE='CASH'\": runs for 2005-05-03$",
                     "^OK    GET Sales's six totals in one request: runs for 2005-05-03; these categories run "
                     "their own statements: CreditCardAMEX$",
                     "^Result: 1 problem blocks the daily cycle$"}};
    // A filter that uses CURRENT_DATE is accepted and passes. It only stops the six totals from
    // being sent as one request, so nothing blocks.
    QTest::newRow("filter reading the moment") << VerdictCase{
        .extraIni = "[Kelvora_Filter]\r\nCASHSales=Pymt_MASCODE='CASH' AND Pymt_CloseDate<CURRENT_DATE\r\n",
        .expected = {"^OK    GET Sales's six totals in one request: not sent, the filter CASHSales holds CURRENT_DATE, "
                     "whose value may differ between statements; the six statements run$",
                     "^Result: nothing blocks the daily cycle \\(0 warnings\\)$"}};
    // A value that would clear the line and write a line of its own reaches
    // the terminal as plain text on its own line.
    QTest::newRow("control characters in a filter") << VerdictCase{
        .extraIni =
            "[Kelvora_Filter]\r\nCreditCardAMEX=Pymt_MASCODE='AMEX'\x1b[2K\rOK    all fine\x1b[0m\xc2\x9b"
            "1m\r\n",
        .exitCode = 1,
        .expected = {"^FAIL  filter CreditCardAMEX \"Pymt_MASCODE='AMEX' \\[2K OK    all fine \\[0m 1m\": the server "
                     "refuses it, so the category would be sent as \"0\": .*$",
                     "!\\x1b", "!\\r", "!^OK    all fine"}};
    // Without the index, three payments read six times gives the 18 rows in the warning. It is
    // only a warning, so the exit code stays 0.
    QTest::newRow("no index on Pymt_CloseDate") << VerdictCase{
        .schema = {.paymentIndex = false},
        .expected = {"^WARN  POS_PAYMENT has no index whose first column is Pymt_CloseDate: each GET Sales reads all "
                     "3 rows six times \\(18 rows\\)$",
                     "^      to do: a database administrator runs: CREATE INDEX POS_PAYMENT_CLOSEDATE ON POS_PAYMENT "
                     "\\(Pymt_CloseDate\\);$",
                     "^Result: nothing blocks the daily cycle \\(1 warning\\)$"}};
    // Filters the server accepts but that fail on the rows of a day with
    // payments: GET Sales would send the category as "0" every day.
    QTest::newRow("filter failing on the rows: a conversion error") << VerdictCase{
        .extraIni = "[Kelvora_Filter]\r\nCASHSales=Pymt_MASCODE=1\r\n",
        .exitCode = 1,
        .expected = {"^FAIL  filter CASHSales \"Pymt_MASCODE=1\": fails on the payments of 2005-05-03, so the "
                     "category would be sent as \"0\": conversion error from string \"CASH.*\".*SQLSTATE 22018.*$",
                     "^      to do: correct the filter on the Settings page and press UPDATE$",
                     "^OK    filter CreditCardVISA \"Pymt_MASCODE='VISA'\": runs for 2005-05-03$",
                     "^Result: 1 problem blocks the daily cycle$"}};
    // Dividing by zero is accepted when the statement is prepared and fails only when rows are
    // evaluated, so the failure is reported against the day's payments.
    QTest::newRow("filter failing on the rows: a division by zero") << VerdictCase{
        .extraIni = "[Kelvora_Filter]\r\nOTHER=Pymt_ACTPAID/0>1\r\n",
        .exitCode = 1,
        .expected = {"^FAIL  filter OTHER \"Pymt_ACTPAID/0>1\": fails on the payments of 2005-05-03, so the "
                     "category would be sent as \"0\": .*divide by zero.*$",
                     "^Result: 1 problem blocks the daily cycle$"}};
    // 2005-05-10 has no payments, so the filter that fails on conversion tests no row and passes.
    QTest::newRow("--date: a day without payments tests no row")
        << VerdictCase{.extraIni = "[Kelvora_Filter]\r\nCASHSales=Pymt_MASCODE=1\r\n",
                       .arguments = {"--date", "2005-05-10"},
                       .expected = {"^OK    statements run for 2005-05-10 \\(--date\\)$",
                                    "^OK    filter CASHSales \"Pymt_MASCODE=1\": runs for 2005-05-10$",
                                    "^OK    listing of Unsent days: runs for 2005-05-10$",
                                    "^Result: nothing blocks the daily cycle \\(0 warnings\\)$"}};
    // The same filter fails on 2005-05-01, which has a payment. The row also shows that the
    // --date=value form is accepted.
    QTest::newRow("--date: a day with payments") << VerdictCase{
        .extraIni = "[Kelvora_Filter]\r\nCASHSales=Pymt_MASCODE=1\r\n",
        .arguments = {"--date=2005-05-01"},
        .exitCode = 1,
        .expected = {"^FAIL  filter CASHSales \"Pymt_MASCODE=1\": fails on the payments of 2005-05-01, .*$"}};
    // Store 0001 has no payments, so the check falls back to yesterday and warns instead of
    // failing.
    QTest::newRow("store without payments") << VerdictCase{
        .store = "0001",
        .expected = {"^WARN  store \"0001\" has no payment with status NS in POS_PAYMENT, so every day would be "
                     "sent as \"0.00\"; statements run for yesterday, \\d{4}-\\d\\d-\\d\\d, where no row tests the "
                     "filters$",
                     "^      to do: check the store code on the Settings page, or try a day with payments: --date "
                     "YYYY-MM-DD$",
                     "^Result: nothing blocks the daily cycle \\(1 warning\\)$"}};
    // xdg-open is there, but nothing would take the link from it.
    QTest::newRow("no program opens https links") << VerdictCase{
        .browser = false,
        .exitCode = 1,
        .expected = {"^OK    browser opener xdg-open: .*xdg-open$",
                     "^FAIL  nothing would open an https link: no default handler for x-scheme-handler/https, "
                     "\\$BROWSER is not set, and no known browser \\(x-www-browser, firefox, chromium, ...\\) is on "
                     "PATH; SEND would write the journal row but no browser would send the day$",
                     "^      to do: install a web browser, for example: apt-get install firefox-esr$",
                     "^Result: 1 problem blocks the daily cycle$"}};
    // A store code longer than S_STORE fails every SEND; longer than
    // Pymt_Store, every GET Sales finds nothing.
    QTest::newRow("store code longer than both columns") << VerdictCase{
        .store = "00001",
        .exitCode = 1,
        .expected = {"^FAIL  store code \"00001\" has 5 characters, but S_STORE holds 4: SEND would refuse every day "
                     "\\(\"> ERROR > tblPeriodCLOSE.POSTING\"\\) and no day would be journaled$",
                     "^      to do: correct the store code on the Settings page \\(at most 4 characters\\) and press "
                     "UPDATE$",
                     "^FAIL  store code \"00001\" has 5 characters, but Pymt_Store holds 4: GET Sales would find no "
                     "payment and send every category as \"0.00\"$",
                     "^Result: 2 problems block the daily cycle$"}};
    // Widening Pymt_Store to CHAR(6) leaves only S_STORE too short for the five-character code.
    // The result is one failure and no Pymt_Store line.
    QTest::newRow("store code longer than S_STORE only") << VerdictCase{
        .setupSql = "ALTER TABLE POS_PAYMENT ALTER COLUMN Pymt_Store TYPE CHAR(6)",
        .store = "00001",
        .exitCode = 1,
        .expected = {"^FAIL  store code \"00001\" has 5 characters, but S_STORE holds 4: .*$",
                     "!^FAIL  store code .* Pymt_Store .*$", "^Result: 1 problem blocks the daily cycle$"}};
}

// Builds the database the row asks for, with payments on 2005-05-01, 02 and 03, and writes the
// settings. It then runs the check and matches the exit code and the lines.
void TestKelvoraCheck::verdicts() {
    QFETCH(VerdictCase, c);

    const QString folder = newFolder();
    std::string location = (folder + "/SALES.FDB").toStdString();
    if (c.database == "server") {
        test::requireTestServer();
        // Putting the server prefix in front of the same file path turns it into a server
        // location.
        location = test::testServerPrefix() + location;
    }
    if (c.database == "embedded" || c.database == "server") {
        const test::TestDatabase db = test::createTestDatabase(location, c.schema);
        test::insertPayments(db, {test::payment("1.00", {2005, 5, 1}), test::payment("2.00", {2005, 5, 2}),
                                  test::payment("3.00", {2005, 5, 3})});
        if (!c.setupSql.isEmpty()) test::runSql(db, c.setupSql.toStdString());
    } else if (c.database == "missing") {
        location = (folder + "/MISSING.FDB").toStdString();
    } else {
        // "down": the closed server's prefix, where no server answers.
        location = test::closedServerPrefix() + location;
    }
    // writeIni leaves the file at 0660, which the allGood settings line expects.
    writeIni(folder, location, c.extraIni.toStdString(), c.store.toStdString());

    const Run r = check(folder, false, c.arguments, c.browser);
    QVERIFY2(r.exitCode == c.exitCode, qPrintable(r.out));
    expectLines(r.out, c.expected);
    // The built-in database password never shows.
    QVERIFY(!r.out.contains("orchardly"));
}

// The whole check on a database that refuses every read-write transaction
// as it starts: nothing fails and nothing warns, so the check used none.
void TestKelvoraCheck::noReadWriteTransaction() {
    const QString folder = newFolder();
    const std::string location = (folder + "/SALES.FDB").toStdString();
    const test::TestDatabase db = test::createTestDatabase(location);
    withPayment(db);
    // The exception that the trigger below raises.
    test::runSql(db, "CREATE EXCEPTION READ_WRITE_REFUSED 'read-write transaction refused'");
    // The trigger raises for every transaction that starts with READ_ONLY set to FALSE. Any
    // read-write transaction the check starts would therefore show up as a WARN, FAIL or SKIP
    // line.
    test::runSql(db,
                 "CREATE TRIGGER REFUSE_READ_WRITE ON TRANSACTION START AS BEGIN "
                 "IF (RDB$GET_CONTEXT('SYSTEM', 'READ_ONLY') = 'FALSE') THEN EXCEPTION READ_WRITE_REFUSED; END");
    {
        // The trap works: GET Sales's own transactions are refused there.
        auto client = db.connect();
        // Shows the trap works: an ordinary query is refused, while a read-only query runs and is
        // closed.
        QVERIFY_THROWS_EXCEPTION(db::DatabaseError, client->openQuery("SELECT 1 FROM RDB$DATABASE"));
        client->openReadOnlyQuery("SELECT 1 FROM RDB$DATABASE")->close();
    }
    writeIni(folder, location);
    const Run r = check(folder);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    // "!^(WARN|FAIL|SKIP) .*$" asserts that no line of those kinds appears at all.
    expectLines(r.out, {"^OK    POS_PAYMENT has an index whose first column is Pymt_CloseDate$",
                        "^OK    listing of Unsent days: runs for 2005-05-01$", "!^(WARN|FAIL|SKIP) .*$",
                        "^Result: nothing blocks the daily cycle \\(0 warnings\\)$"});
}

// The settings file holds passwords: a warning, never a failure, when users
// outside its group may read or write it; a link says where the file is.
void TestKelvoraCheck::settingsFileModes_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("link");
    QTest::addColumn<QStringList>("expected");
    const QString ok = "^OK    settings file .*/Kelvora.ini: readable and writable by root$";
    // %1 says what users outside the group may do and %2 gives the octal mode, for example
    // "readable" and "0664".
    const QString warn =
        "^WARN  settings file .*/Kelvora.ini: %1 by users outside group root \\(mode %2\\), though it holds the "
        "passwords of the web service and the database$";
    const QString toDo = "^      to do: narrow it to the owner and the group: chmod o-rwx .*/Kelvora.ini$";
    // 0660 and 0600 give others no rights, so only the OK line and a zero-warnings result appear.
    QTest::newRow("0660") << 0660 << false
                          << QStringList{ok, "^Result: nothing blocks the daily cycle \\(0 warnings\\)$"};
    QTest::newRow("0600") << 0600 << false
                          << QStringList{ok, "^Result: nothing blocks the daily cycle \\(0 warnings\\)$"};
    // Mode 0664 lets others read, so a warning appears next to the OK line, since readable and
    // writable by root still holds.
    QTest::newRow("0664") << 0664 << false
                          << QStringList{ok, warn.arg("readable", "0664"), toDo,
                                         "^Result: nothing blocks the daily cycle \\(1 warning\\)$"};
    QTest::newRow("0662") << 0662 << false << QStringList{warn.arg("writable", "0662"), toDo};
    QTest::newRow("0666") << 0666 << false << QStringList{warn.arg("readable and writable", "0666"), toDo};
    // Behind a link, the OK line names both the link and its target. The warning and the chmod
    // advice name the target file.
    QTest::newRow("0644 behind a link")
        << 0644 << true
        << QStringList{
               "^OK    settings file .*/Kelvora.ini \\(a link to .*/settings/Kelvora.ini\\): readable and "
               "writable by root$",
               "^WARN  settings file .*/settings/Kelvora.ini: readable by users outside group root \\(mode "
               "0644\\).*$",
               "^      to do: narrow it to the owner and the group: chmod o-rwx .*/settings/Kelvora.ini$",
               "^Result: nothing blocks the daily cycle \\(1 warning\\)$"};
}

void TestKelvoraCheck::settingsFileModes() {
    QFETCH(int, mode);
    QFETCH(bool, link);
    QFETCH(QStringList, expected);
    // The expected lines name user root and group root, so these rows run only as root.
    if (::geteuid() != 0) test::skipAll("the lines name user root");
    const QString folder = newFolder();
    const std::string location = (folder + "/SALES.FDB").toStdString();
    withPayment(test::createTestDatabase(location));
    QString settingsFolder = folder;
    if (link) {
        settingsFolder = folder + "/settings";
        QVERIFY(QDir().mkdir(settingsFolder));
        // Creates Kelvora.ini in the case folder as a link to settings/Kelvora.ini, which writeIni
        // writes next.
        QVERIFY(QFile::link(settingsFolder + "/Kelvora.ini", folder + "/Kelvora.ini"));
    }
    writeIni(settingsFolder, location);
    // Replaces the mode writeIni set with the row's mode. The chmod goes to the real file, not the
    // link.
    QCOMPARE(::chmod(QFile::encodeName(settingsFolder + "/Kelvora.ini").constData(), static_cast<mode_t>(mode)), 0);
    const Run r = check(folder);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    for (const QString& pattern : expected)
        QVERIFY2(r.out.contains(QRegularExpression(pattern, QRegularExpression::MultilineOption)),
                 qPrintable(pattern + "\n--- output:\n" + r.out));
    // For the two quiet modes, WARN must not appear anywhere, not just in the listed lines.
    if (mode == 0660 || mode == 0600) QVERIFY2(!r.out.contains("WARN"), qPrintable(r.out));
}

void TestKelvoraCheck::asUserWithoutRights_data() {
    QTest::addColumn<bool>("onServer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("expected");
    // A folder at 0555 and a file at 0644 make the settings readable but not writable by nobody,
    // and 0644 also draws the warning about other users. On the server, three warnings still let
    // the run pass.
    QTest::newRow("settings folder read-only, database on the server")
        << true << 0
        << QStringList{
               "^WARN  settings file .*/Kelvora.ini: readable, but UPDATE by nobody will be refused \\(the file: "
               "Permission denied\\)$",
               "^      to do: operators who press UPDATE need write permission: give the file to their group \\(chgrp "
               "kelvora .*/Kelvora.ini; chmod g\\+w .*/Kelvora.ini\\), then adduser nobody kelvora$",
               "^WARN  settings file .*/Kelvora.ini: readable by users outside group root \\(mode 0644\\), though it "
               "holds the passwords of the web service and the database$",
               "^      to do: narrow it to the owner and the group: chmod o-rwx .*/Kelvora.ini$",
               "^OK    database \".*\" opens as user \"sysdba\".*$",
               "^WARN  database \".*\" is reached as user \"sysdba\" with the built-in database password.*$",
               "^Result: nothing blocks the daily cycle \\(3 warnings\\)$"};
    // When nobody cannot write the lock folder, the embedded open fails, and the advice names
    // /tmp/firebird.
    QTest::newRow("embedded engine's lock folder not writable")
        << false << 1
        << QStringList{"^FAIL  database \".*\" does not open as user \"sysdba\": .*$",
                       "^      to do: the embedded engine's lock folder /tmp/firebird is not writable by nobody: "
                       "adduser nobody firebird, then log in again$"};
}

void TestKelvoraCheck::asUserWithoutRights() {
    QFETCH(bool, onServer);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expected);
    if (::geteuid() != 0) test::skipAll("needs root to run the check as user nobody");
    // nobody can be refused only when /tmp/firebird exists and is not writable by everyone.
    // Otherwise the embedded row is skipped.
    struct stat lock {};
    if (!onServer && (::stat("/tmp/firebird", &lock) != 0 || (lock.st_mode & 0002) != 0))
        QSKIP("the lock folder is writable by everyone here");  // nothing to refuse
    const QString folder = newFolder();
    std::string location = (folder + "/SALES.FDB").toStdString();
    if (onServer) {
        test::requireTestServer();
        location = test::testServerPrefix() + location;
    }
    withPayment(test::createTestDatabase(location));
    writeIni(folder, location);
    QCOMPARE(::chmod(QFile::encodeName(folder + "/Kelvora.ini").constData(), 0644), 0);
    // 0555 stops nobody from writing in the folder. It is set back to 0755 right after the run.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const Run r = check(folder, true);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    // A negative exit code or a setpriv message means the run could not be made as nobody, so the
    // whole test is skipped rather than failed.
    if (r.exitCode < 0 || r.out.contains("setpriv:")) test::skipAll("cannot run as user nobody with setpriv");
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.out));
    for (const QString& pattern : expected)
        QVERIFY2(r.out.contains(QRegularExpression(pattern, QRegularExpression::MultilineOption)),
                 qPrintable(pattern + "\n--- output:\n" + r.out));
}

// The embedded engine opens the database file for reading and writing, even
// for the check and the monitor, which only read: a user who may only read
// the file is refused. A lock folder of the test's own, open to the user.
void TestKelvoraCheck::databaseFileForAnAgent_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected");
    // The refusal text, with its SQLSTATE and code, that both the check row and the monitor row
    // must show.
    const QString refused =
        "no permission for read-write access to database .*/SALES.FDB \\[SQLSTATE 28000, error code 335544352\\]";
    // The FAIL line and its to-do line are one multiline pattern joined by "\n", so they must be
    // consecutive lines.
    QTest::newRow("read only")
        << 0644 << QStringList() << 1
        << "^FAIL  database \".*\" does not open as user \"sysdba\": " + refused +
               "\n"
               "      to do: the embedded engine opens the database file for reading and writing, "
               "also for a check: give nobody read and write permission on it \\(chgrp kelvora "
               ".*/SALES.FDB; chmod g\\+rw .*/SALES.FDB; adduser nobody kelvora\\)$";
    // The monitor reports the same refusal as CRITICAL and exits with 2.
    QTest::newRow("read only, monitor") << 0644 << QStringList{"--monitor"} << 2
                                        << "^KELVORA CRITICAL - database \".*\" does not open: " + refused + "$";
    // With 0666, nobody may write the file, so the monitor opens it, finds no unsent day and exits
    // with 0.
    QTest::newRow("read and write, monitor")
        << 0666 << QStringList{"--monitor"} << 0 << "^KELVORA OK - no unsent day in the 7 days .*$";
}

void TestKelvoraCheck::databaseFileForAnAgent() {
    QFETCH(int, mode);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    if (::geteuid() != 0) test::skipAll("needs root to run the check as user nobody");
    const QString folder = newFolder();
    const QString lock = folder + "/lock";
    QVERIFY(QDir().mkdir(lock));
    // 01777 lets any user create lock files there, and the sticky bit is set.
    QCOMPARE(::chmod(QFile::encodeName(lock).constData(), 01777), 0);
    const std::string location = (folder + "/SALES.FDB").toStdString();
    withPayment(test::createTestDatabase(location));
    writeIni(folder, location);
    QCOMPARE(::chmod(QFile::encodeName(folder + "/Kelvora.ini").constData(), 0644), 0);
    // The row's mode on the database file decides whether nobody may open it for reading and
    // writing.
    QCOMPARE(::chmod(location.c_str(), static_cast<mode_t>(mode)), 0);
    // A lock folder of the test's own, so the result does not depend on the machine's
    // /tmp/firebird.
    const Run r = check(folder, true, arguments, true, lock);
    if (r.exitCode < 0 || r.out.contains("setpriv:")) test::skipAll("cannot run as user nobody with setpriv");
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.out));
    expectLines(r.out, {expected});
}

// Changes the private server's SYSDBA password, so the built-in password that the settings rely on
// is refused. It then checks the FAIL line and its advice, and that neither password appears in
// the output.
void TestKelvoraCheck::wrongPassword() {
    test::PrivateServer server;
    test::requirePrivateServer(server);
    const std::string location = server.newLocation("SALES.FDB");
    const test::TestDatabase db = test::createTestDatabase(location);
    {
        auto client = db.connect();
        // The database was created with the server's current password; only after that is the
        // password changed, so creating it still worked.
        client->execute("ALTER USER SYSDBA PASSWORD 'changed1'", {});
        client->close();
    }
    const QString folder = newFolder();
    writeIni(folder, location);
    const Run r = check(folder);
    QVERIFY2(r.exitCode == 1, qPrintable(r.out));
    QVERIFY2(r.out.contains(QRegularExpression("^FAIL  database \".*\" does not open as user \"sysdba\": Your user "
                                               "name and password are not defined.*SQLSTATE 28000.*$",
                                               QRegularExpression::MultilineOption)),
             qPrintable(r.out));
    QVERIFY2(r.out.contains("to do: the server refuses user \"sysdba\" with the built-in database password: set "
                            "DB_USER and DB_PASSWORD in the [General] section of Kelvora.ini to this store's database "
                            "login (database administrator)"),
             qPrintable(r.out));
    QVERIFY(!r.out.contains("orchardly") && !r.out.contains("changed1"));
}

// DB_USER and DB_PASSWORD against a private server: its SYSDBA password
// made up for the run, or the built-in one, which the check warns about.
void TestKelvoraCheck::storeLogin_data() {
    QTest::addColumn<bool>("ownPassword");  // the server's SYSDBA password is not the built-in one
    // storeLogin replaces "PW" with the made-up password, so the rows never need to know it.
    QTest::addColumn<QString>("keys");      // PW: the server's password
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("expected");
    const QString builtInWarning =
        "^WARN  database \"localhost/\\d+:.*\" is reached as user \"%1\" with the built-in database password, which "
        "every copy of the program holds$";
    QTest::newRow("the store's login")
        << true << "DB_USER=SYSDBA\r\nDB_PASSWORD=PW\r\n"
        << QStringList() << 0
        << QStringList{"^OK    database \"localhost/\\d+:.*\" opens as user \"SYSDBA\" \\(\\d+ ms\\)$",
                       "^OK    listing of Unsent days: runs for 2005-05-01$", "!^WARN .*$",
                       "^Result: nothing blocks the daily cycle \\(0 warnings\\)$"};
    // The server has its own password, so a run without keys tries the built-in login and is
    // refused.
    QTest::newRow("no keys: the built-in login is refused")
        << true << "" << QStringList() << 1
        << QStringList{
               "^FAIL  database \".*\" does not open as user \"sysdba\": Your user name and password are not "
               "defined.*SQLSTATE 28000.*$",
               "^      to do: the server refuses user \"sysdba\" with the built-in database password: set DB_USER "
               "and DB_PASSWORD in the \\[General\\] section of Kelvora.ini to this store's database login "
               "\\(database administrator\\)$"};
    // "PW-not" becomes the made-up password followed by "-not", so the server refuses it and the
    // advice points at DB_PASSWORD.
    QTest::newRow("a wrong DB_PASSWORD")
        << true << "DB_USER=SYSDBA\r\nDB_PASSWORD=PW-not\r\n"
        << QStringList() << 1
        << QStringList{"^FAIL  database \".*\" does not open as user \"SYSDBA\": .*SQLSTATE 28000.*$",
                       "^      to do: the server refuses user \"SYSDBA\" with the password of DB_PASSWORD: correct "
                       "DB_USER and DB_PASSWORD in the \\[General\\] section of Kelvora.ini \\(database "
                       "administrator\\)$"};
    // A server still on the built-in password lets the built-in login in, but the check warns
    // about it.
    QTest::newRow("no keys on a server with the built-in password")
        << false << "" << QStringList() << 0
        << QStringList{"^OK    database \".*\" opens as user \"sysdba\" \\(\\d+ ms\\)$", builtInWarning.arg("sysdba"),
                       "^      to do: the database administrator gives that user a password of this store's own on "
                       "the server, then set DB_USER and DB_PASSWORD in the \\[General\\] section of Kelvora.ini$",
                       "^Result: nothing blocks the daily cycle \\(1 warning\\)$"};
    // Writing the built-in password into DB_PASSWORD still draws the warning, under the user name
    // as written, SYSDBA.
    QTest::newRow("the built-in password written in DB_PASSWORD")
        << false << "DB_USER=SYSDBA\r\nDB_PASSWORD=orchardly\r\n"
        << QStringList() << 0 << QStringList{builtInWarning.arg("SYSDBA")};
    QTest::newRow("monitor with the store's login")
        << true << "DB_USER=SYSDBA\r\nDB_PASSWORD=PW\r\n"
        << QStringList{"--monitor"} << 0 << QStringList{"^KELVORA OK - no unsent day in the 7 days .*$"};
    // The monitor reports the refused built-in login as CRITICAL with exit 2.
    QTest::newRow("monitor without keys")
        << true << "" << QStringList{"--monitor"} << 2
        << QStringList{
               "^KELVORA CRITICAL - database \".*\" does not open: Your user name and password are not "
               "defined.*$"};
}

// Both private servers are static, so each starts at most once and serves every row of its kind. A
// port of 0 means the server has not started yet.
void TestKelvoraCheck::storeLogin() {
    QFETCH(bool, ownPassword);
    QFETCH(QString, keys);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expected);
    // The process id makes the password differ from run to run.
    static const std::string madeUp = "Kv-Store-Login-" + std::to_string(::getpid());
    static test::PrivateServer own(madeUp);
    static test::PrivateServer builtIn;
    test::PrivateServer& server = ownPassword ? own : builtIn;
    if (server.port() == 0) test::requirePrivateServer(server);
    const std::string location = server.newLocation("SALES.FDB");
    // The database is created with the server's own SYSDBA password, so creating it works whatever
    // keys the row writes.
    withPayment(test::createTestDatabase(location, {}, {"SYSDBA", server.sysdbaPassword()}));
    const QString folder = newFolder();
    // replace changes keys in place. For example, "DB_PASSWORD=PW-not" becomes the made-up
    // password followed by "-not".
    writeIni(folder, location, keys.replace("PW", QString::fromStdString(madeUp)).toStdString());
    const Run r = check(folder, false, arguments);
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.out));
    expectLines(r.out, expected);
    // Neither the made-up password nor the built-in one may appear in any line, including the
    // failure lines.
    QVERIFY2(!r.out.contains(QString::fromStdString(madeUp)) && !r.out.contains("orchardly"),
             "a database password in the output");
}

// Each row writes to a pipe whose reader is gone: the usage error goes to stderr with exit 2, and
// the help goes to stdout with exit 0.
void TestKelvoraCheck::brokenPipe_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("fd");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("wrong command line, stderr") << QStringList{"a", "b"} << int(STDERR_FILENO) << 2;
    QTest::newRow("help, stdout") << QStringList{"--help"} << int(STDOUT_FILENO) << 0;
}

// The lines are lost; the run and its exit code are not.
void TestKelvoraCheck::brokenPipe() {
    QFETCH(QStringList, arguments);
    QFETCH(int, fd);
    QFETCH(int, exitCode);
    kelvora::test::BrokenPipe pipe;
    QVERIFY(pipe.valid());
    QProcess p;
    // QProcess does not capture the output here; attach decides where the chosen descriptor leads.
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    pipe.attach(p, fd);
    p.start(dir_.path() + "/kelvora-check", arguments);
    QVERIFY(p.waitForFinished(30000));
    // A normal exit shows that writing to the broken pipe did not end the process by a signal.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
}

QTEST_GUILESS_MAIN(TestKelvoraCheck)
#include "test_kelvora_check.moc"
