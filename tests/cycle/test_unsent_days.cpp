// "Unsent days" against real databases of dialect 1 and 3, through the
// embedded engine, or through a test server in its server runs: which days
// are listed, the range bounds,
// agreement with GET Sales' own per-day statements, failures.

#include <QTemporaryDir>
#include <QtTest>

#include <map>

#include "cycle/get_sales.h"
#include "cycle/unsent_days.h"
#include "sql/sql_connection.h"
#include "statements/get_sales.h"
#include "statements/unsent_days.h"
#include "tests/support/sales_test_db.h"
#include "tests/support/test_support.h"
#include "text/formats.h"

using namespace kelvora;
using namespace kelvora::db;
using namespace kelvora::sql;
using namespace kelvora::statements;
using namespace kelvora::cycle;
using kelvora::demo::SchemaOptions;
using kelvora::test::payment;
using kelvora::test::TestDatabase;

namespace {

// The two bounds of May 2005, used by the tests that build their own database rather than reading
// the shared fixture.
constexpr CalendarDate kMay1{2005, 5, 1};
constexpr CalendarDate kMay31{2005, 5, 31};

// Records everything unsentDays hands to its view, so a test can check the lines, the days behind
// them, any message boxes and how many times the list was cleared.
class RecordingList final : public IUnsentDaysView {
public:
    QStringList lines;
    std::vector<CalendarDate> days;
    std::vector<std::string> boxes;
    int clears = 0;

    // Empties the lines and days but never the boxes, and counts each call, so listing can check
    // for exactly one clear and refused can check that a stale line is gone.
    void clearList() override {
        ++clears;
        lines.clear();
        days.clear();
    }
    // Decoded as Latin-1 to match the single-byte month names of german(), such as the 0xE4 byte
    // in its March entry.
    void appendLine(const std::string& line) override { lines << QString::fromLatin1(line); }
    // Goes through appendLine, so lines and days grow together; listing relies on that when it
    // compares their sizes.
    void appendDay(const std::string& line, const CalendarDate& day) override {
        appendLine(line);
        days.push_back(day);
    }
    // Does nothing, so no event loop is needed.
    void processPendingEvents() override {}
    void plainBox(const std::string& text) override { boxes.push_back(text); }
};

using Session = test::QuerySession;

// A time of day defaults to midnight; in the fixture, rows given a later hour are the ones the
// listing leaves out.
Timestamp at(CalendarDate date, int hour = 0, int minute = 0) { return {date, hour, minute}; }
CalendarDate may(int day) { return {2005, 5, day}; }

// The '.' separator and German month names. The expected lines still show dashes, so only the
// month name ("Mai") changes in a listed date.
RegionalSettings german() {
    RegionalSettings r;
    r.dateSeparator = '.';
    r.shortMonthNames = {"Jan", "Feb", "M\xe4r", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    return r;
}

const RegionalSettings kUs = RegionalSettings::englishUnitedStates();

// Empty for embedded runs; in server runs every database path is prefixed with the test server's
// location.
std::string locationPrefix() { return test::testsRunOnServer() ? test::testServerPrefix() : std::string(); }

}  // namespace

class TestUnsentDays : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void listing_data();
    void listing();
    void agreesWithGetSalesPerDay_data();
    void agreesWithGetSalesPerDay();
    void lineText();
    void refused_data();
    void refused();
    void failureMidwayKeepsLines();

private:
    // The counter makes each call a new file name (unsent1.fdb, unsent2.fdb, ...), so no two tests
    // share a database they did not mean to share.
    std::string newPath() {
        return locationPrefix() + dir_.filePath(QStringLiteral("unsent%1.fdb").arg(++count_)).toStdString();
    }
    TestDatabase create(const SchemaOptions& options = {});
    void addDialectColumns();

    QTemporaryDir dir_;
    int count_ = 0;
    // Filled once in initTestCase and only read afterwards; listing checks that the journal is
    // unchanged, so the rows can be shared.
    std::map<int, TestDatabase> filled_;  // by database dialect
};

TestDatabase TestUnsentDays::create(const SchemaOptions& options) {
    return test::createTestDatabaseOrSkip(newPath(), options);
}

// In server runs the test server is required before anything else; then the same payments and
// journal rows go into one database per dialect.
void TestUnsentDays::initTestCase() {
    if (test::testsRunOnServer()) test::requireTestServer();
    if (!dir_.isValid()) test::skipAll("no temporary folder");
    for (int dialect : {3, 1}) {
        SchemaOptions options;
        options.dialect = dialect;
        const TestDatabase db = create(options);
        // Each May day covers one case. May 2 has three payments for 0000, one with a null amount,
        // and all three are counted. May 3 has only voided and refund rows and is journalled
        // anyway. May 4 belongs to store 0001 only. April 30 and June 1 lie just outside the
        // month.
        test::insertPayments(db, {
                                     payment("30.00", {2005, 4, 30}),  // before the month
                                     payment("10.00", may(1)),
                                     payment("11.00", may(1)),  // sent
                                     payment("20.00", may(2)),
                                     payment("21.00", may(2), "VISA"),
                                     payment(nullptr, may(2), "GC"),
                                     payment("30.00", may(3), "CASH", "0000", "VD"),  // voided only
                                     payment("40.00", may(4), "CASH", "0001"),        // another store only
                                     payment("41.00", may(4), "CASH", "0001"),
                                     payment("50.00", may(5)),  // journal row of another marker
                                     payment("60.00", may(6)),  // journal row of another store
                                     payment("80.00", may(8)),
                                     payment("81.00", may(8)),        // and one later that day
                                     payment("90.00", may(9)),        // journal row at 10:00
                                     payment("99.00", may(31)),       // the to-date, and later that day
                                     payment("10.00", {2005, 6, 1}),  // after the month
                                     payment("20.00", may(2), "CASH", "O'K"),
                                     payment("20.00", may(3), "CASH", "0000", "RF"),
                                 });
        // May 7's only payment closes at 10:00, and May 7 is missing from every expected listing.
        // Likewise May 8 counts 2 of its 3 payments, and May 31 counts 1 of its 2.
        demo::Payment later = payment("70.00", may(7));  // only at 10:00
        later.closeDate = at(may(7), 10);
        demo::Payment evening = payment("82.00", may(8));
        evening.closeDate = at(may(8), 15, 30);
        demo::Payment lastEvening = payment("98.00", may(31));
        lastEvening.closeDate = at(may(31), 23, 59);
        test::insertPayments(db, {later, evening, lastEvening});

        // The marker text is the same for every row; only the store, timestamp and period vary.
        const auto row = [&](const char* store, Timestamp date, const char* period) {
            test::insertJournalRow(db, {store, date, period, "> START SEND 02/05/2005 09:05:07 AM\r\n"});
        };
        // Marks May 1 as sent for 0000, which is why "sent day alone" lists nothing.
        row("0000", at(may(1)), "T");
        // A row with period "X" does not count, so May 5 is still listed.
        row("0000", at(may(5)), "X");
        // A row for store 0001 does not make May 6 sent for store 0000.
        row("0001", at(may(6)), "T");
        // At 10:00 rather than midnight, this row leaves May 9 listed.
        row("0000", at(may(9), 10), "T");
        row("0000", at(may(3)), "T");  // sent although voided only: not listed either way
        filled_.emplace(dialect, db);
    }
}

void TestUnsentDays::addDialectColumns() {
    QTest::addColumn<int>("databaseDialect");
    QTest::addColumn<int>("clientDialect");
}

void TestUnsentDays::listing_data() {
    QTest::addColumn<int>("databaseDialect");
    QTest::addColumn<int>("clientDialect");
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("germanSettings");
    QTest::addColumn<QStringList>("lines");

    // The expected listing for 0000 over May. The store is padded to 10 characters, then comes the
    // date and the payment count, with "payment" in the singular for a count of 1.
    const QStringList month{
        "0000      02-May-2005 > Not sent, 3 payments", "0000      05-May-2005 > Not sent, 1 payment",
        "0000      06-May-2005 > Not sent, 1 payment",  "0000      08-May-2005 > Not sent, 2 payments",
        "0000      09-May-2005 > Not sent, 1 payment",  "0000      31-May-2005 > Not sent, 1 payment",
    };
    QStringList mai = month;
    mai.replaceInStrings("-May-", "-Mai-");
    struct Case {
        const char* name;
        const char* store;
        const char* from;
        const char* to;
        bool german;
        QStringList lines;
    };
    // "from-date is a sales day" lists only April 30, because May 1 is sent. "from after to" gives
    // an empty, not reversed, range. The store "O'K" must survive the quote inside the statement's
    // text.
    const Case cases[] = {
        {"month", "0000", "2005-05-01", "2005-05-31", false, month},
        {"from-date is a sales day",
         "0000",
         "2005-04-30",
         "2005-05-01",
         false,
         {"0000      30-Apr-2005 > Not sent, 1 payment"}},
        {"one day", "0000", "2005-05-02", "2005-05-02", false, {month[0]}},
        {"to-date is a sales day", "0000", "2005-05-10", "2005-05-31", false, {month.last()}},
        {"sent day alone", "0000", "2005-05-01", "2005-05-01", false, {}},
        {"no sales in range", "0000", "2005-07-01", "2005-07-31", false, {}},
        {"from after to", "0000", "2005-05-31", "2005-05-01", false, {}},
        {"other store", "0001", "2005-05-01", "2005-05-31", false, {"0001      04-May-2005 > Not sent, 2 payments"}},
        {"quote in the store",
         "O'K",
         "2005-05-01",
         "2005-05-31",
         false,
         {"O'K       02-May-2005 > Not sent, 1 payment"}},
        {"'.' as date separator", "0000", "2005-05-01", "2005-05-31", true, mai},
    };
    // The program's own connections: dialect 3 by default, 1 with its built-in list.
    for (const auto& [db, client] : {std::pair{3, 3}, std::pair{1, 1}, std::pair{1, 3}, std::pair{3, 1}})
        for (const Case& c : cases)
            QTest::addRow("%s, database %d, client %d", c.name, db, client)
                << db << client << c.store << c.from << c.to << c.german << c.lines;
}

void TestUnsentDays::listing() {
    QFETCH(int, databaseDialect);
    QFETCH(int, clientDialect);
    QFETCH(QString, store);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, germanSettings);
    QFETCH(QStringList, lines);

    const TestDatabase& db = filled_.at(databaseDialect);
    const auto journalBefore = test::readJournalRows(db);
    Session s(db.location, {"SQLDialect=" + std::to_string(clientDialect)});
    RecordingList list;
    // A stale line that the listing's single clear must remove.
    list.lines << "from an earlier listing";
    unsentDays(s.query, store.toStdString(), test::isoDate(from), test::isoDate(to), list,
               germanSettings ? german() : kUs);
    QCOMPARE(list.lines, lines);
    QCOMPARE(list.days.size(), std::size_t(lines.size()));
    // Each recorded day must format to the date at characters 10 to 20 of its line: the
    // 10-character store column, then 11 characters such as "02-May-2005".
    for (std::size_t i = 0; i < list.days.size(); ++i)
        QCOMPARE(QString::fromLatin1(formatDate(kPatternListingDate, list.days[i], germanSettings ? german() : kUs)),
                 lines[int(i)].mid(10, 11));
    QVERIFY(list.boxes.empty());
    QCOMPARE(list.clears, 1);
    // unsentDays must leave the query closed both on success and on failure.
    QVERIFY(!s.query.active());
    QVERIFY(test::readJournalRows(db) == journalBefore);  // nothing written
}

// Only database and client dialects that match, unlike listing's four pairs.
void TestUnsentDays::agreesWithGetSalesPerDay_data() {
    addDialectColumns();
    QTest::newRow("database 3, client 3") << 3 << 3;
    QTest::newRow("database 1, client 1") << 1 << 1;
}

// Day by day with GET Sales' own statements: listed exactly when the
// already-sent query finds nothing and the day's total query sums a payment.
void TestUnsentDays::agreesWithGetSalesPerDay() {
    QFETCH(int, databaseDialect);
    QFETCH(int, clientDialect);
    const TestDatabase& db = filled_.at(databaseDialect);
    // Starts two days before April 30 and ends two days after June 1, so both edge payments of the
    // fixture fall inside the range.
    const CalendarDate from{2005, 4, 28}, to{2005, 6, 3};
    Session s(db.location, {"SQLDialect=" + std::to_string(clientDialect)});
    // Store "0002" has no payments, so both sides must come out empty.
    for (const char* store : {"0000", "0001", "O'K", "0002"}) {
        RecordingList list;
        unsentDays(s.query, store, from, to, list, kUs);
        QVERIFY(list.boxes.empty());
        std::vector<CalendarDate> expected;
        // Walks backwards from the to-date; inserting each day at the front keeps the expected
        // list in ascending order, like the listing.
        for (CalendarDate d = to; d >= from; d = previousDay(d)) {
            s.query.setLines({alreadySentQuery(store, d)});
            s.query.open();
            // A day counts as sent when the already-sent query returns any row.
            const bool sent = !s.query.result().eof();
            // The "1=1" filter lets every row through. Swapping in a row count for the first line
            // makes a day count as having sales whenever any payment matches, even one with a null
            // amount, such as May 2's third payment.
            auto total = totalQueryLines(d, store, "1=1");
            total[0] = "Select Count(*) From POS_PAYMENT";
            s.query.setLines(total);
            s.query.open();
            const bool sales = s.query.result().asDouble(0) > 0;
            s.query.close();
            if (sales && !sent) expected.insert(expected.begin(), d);
        }
        QVERIFY2(list.days == expected, store);
    }
}

// The store is trimmed, padded or cut to 10 characters: " 7 " becomes "7" followed by 9 spaces,
// and "STORE12345X" loses its "X", so the date follows with no gap. 1370 is shown without any
// grouping separator.
void TestUnsentDays::lineText() {
    QCOMPARE(unsentDayLine("0000", {kMay1, 1}, kUs), std::string("0000      01-May-2005 > Not sent, 1 payment"));
    QCOMPARE(unsentDayLine(" 7 ", {kMay31, 1370}, kUs), std::string("7         31-May-2005 > Not sent, 1370 payments"));
    QCOMPARE(unsentDayLine("STORE12345X", {kMay1, 2}, kUs),
             std::string("STORE1234501-May-2005 > Not sent, 2 payments"));
}

void TestUnsentDays::refused_data() {
    QTest::addColumn<QString>("change");  // DDL that makes the statement fail; empty: no database at all
    QTest::newRow("no payment table") << "DROP TABLE POS_PAYMENT";
    QTest::newRow("no journal table") << "DROP TABLE STK_PERIOD_CLOSE";
    // Renaming the close-date column leaves both tables in place, so only the statement's column
    // reference fails.
    QTest::newRow("no close-date column") << "ALTER TABLE POS_PAYMENT ALTER Pymt_CloseDate TO Pymt_ClosedOn";
    QTest::newRow("unreachable database") << QString();
}

void TestUnsentDays::refused() {
    QFETCH(QString, change);
    // No file is ever created at this path, so this is the location used when the database is
    // unreachable.
    std::string location = locationPrefix() + dir_.filePath("missing.fdb").toStdString();
    if (!change.isEmpty()) {
        // A fresh database with one May 1 payment, so the statement would find a day if the change
        // did not break it.
        const TestDatabase db = create();
        test::insertPayments(db, {payment("10.00", kMay1)});
        test::runSql(db, change.toStdString());
        location = db.location;
    }
    Session s(location, {"SQLDialect=3"});
    RecordingList list;
    list.lines << "from an earlier listing";
    unsentDays(s.query, "0000", kMay1, kMay31, list, kUs);
    // Exactly one message box, and the stale line is gone, so a refusal leaves no lines at all.
    QCOMPARE(list.boxes, std::vector<std::string>{"Unsent days ERROR"});
    QVERIFY(list.lines.isEmpty());
    QVERIFY(!s.query.active());
}

void TestUnsentDays::failureMidwayKeepsLines() {
    // A status computed from a divisor that is 0 on the third day: reading
    // that day's payment fails after the first day's group has come back.
    const TestDatabase db = create();
    // Status becomes a computed column that divides by Pymt_Divisor, so evaluating it fails for
    // any row whose divisor is 0.
    test::runSql(db, "ALTER TABLE POS_PAYMENT DROP Pymt_Status");
    test::runSql(db, "ALTER TABLE POS_PAYMENT ADD Pymt_Divisor INTEGER");
    test::runSql(db,
                 "ALTER TABLE POS_PAYMENT ADD Pymt_Status COMPUTED BY (CASE WHEN 1 / Pymt_Divisor = 1 THEN 'NS' END)");
    // Four payments, one a day from May 1 to May 4, with no journal rows; for example, day 3
    // inserts '2005-05-03' with divisor 0.
    for (int day = 1; day <= 4; ++day)
        test::runSql(db,
                     "INSERT INTO POS_PAYMENT (Pymt_ID, Pymt_ACTPAID, Pymt_CloseDate, Pymt_Store, Pymt_Divisor) "
                     "VALUES (" +
                         std::to_string(day) + ", 1, '2005-05-0" + std::to_string(day) + "', '0000', " +
                         (day == 3 ? "0" : "1") + ")");
    Session s(db.location, {"SQLDialect=3"});
    RecordingList list;
    unsentDays(s.query, "0000", kMay1, kMay31, list, kUs);
    QCOMPARE(list.boxes, std::vector<std::string>{"Unsent days ERROR"});
    // At least one line and fewer than 3: unlike refused, the lines already appended before the
    // failure are kept.
    QVERIFY2(!list.lines.isEmpty() && list.lines.size() < 3, qPrintable(list.lines.join('|')));
    QCOMPARE(list.lines.first(), QStringLiteral("0000      01-May-2005 > Not sent, 1 payment"));
    QVERIFY(!s.query.active());
}

// No GUI is needed, because the view is the recording list.
QTEST_GUILESS_MAIN(TestUnsentDays)
#include "test_unsent_days.moc"
