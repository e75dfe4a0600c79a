// The Firebird client against real databases opened through the embedded
// engine (plain file paths): types, blobs, parameters, commits, closing.

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>

#include "db/database_client.h"
#include "firebird/firebird_client.h"
#include "tests/support/sales_test_db.h"
#include "tests/support/test_support.h"
#include "text/sql_text.h"

using namespace kelvora;
using namespace kelvora::db;
using namespace kelvora::sql;
using namespace kelvora::firebird;
using kelvora::demo::AmountType;
using kelvora::demo::Payment;
using kelvora::demo::SchemaOptions;
using kelvora::test::JournalRow;
using kelvora::test::TestDatabase;

// Registers ClientSettings with Qt's meta-type system, which QTest::addColumn<ClientSettings> and
// QFETCH in the settings test need in order to carry it as row data.
Q_DECLARE_METATYPE(ClientSettings)

using kelvora::test::payment;

namespace {

// The journal insert used by most tests, with four named markers and CR LF line ends;
// journalParams supplies values under the same four names, so renaming a marker here breaks every
// statement that binds through it.
const char* const kInsert =
    "INSERT INTO STK_PERIOD_CLOSE (S_DATE,S_PERIOD,S_MEMO,S_STORE)\r\n"
    "VALUES (:S_DATE,:S_PERIOD,:S_MEMO,:S_STORE)\r\n";

// Builds the four values kInsert expects. The period is always "T", the date goes only into the
// Date slot, and the memo is bound as a Memo so it is written as a blob rather than as plain text.
std::vector<ParamValue> journalParams(CalendarDate date, const std::string& store, const std::string& memo) {
    return {
        ParamValue{"S_DATE", ParamKind::Date, {}, date},
        ParamValue{"S_PERIOD", ParamKind::Text, "T", {}},
        ParamValue{"S_MEMO", ParamKind::Memo, memo, {}},
        ParamValue{"S_STORE", ParamKind::Text, store, {}},
    };
}

// Bytes of every value but NUL, CR LF included, in a pattern that is not periodic
// at the segment size.
std::string memoOfSize(std::size_t size) {
    // Worked bytes: i = 0 gives 1 and i = 1 gives 8. At i = 253 the i / 253 term adds one, giving
    // 1 + 1772 % 255 = 243 instead of 242. The modulo plus one keeps every byte between 1 and 255,
    // so no NUL is written.
    std::string memo;
    // One allocation up front, since the memos reach 1 MB.
    memo.reserve(size);
    for (std::size_t i = 0; i < size; ++i) memo.push_back(static_cast<char>(1 + (i * 7 + i / 253) % 255));
    return memo;
}

// The statements and transactions on the client's attachment (the asking
// query's own count as one each) and the rows of `table`.
std::unique_ptr<IResultRows> leftOnAttachment(IDatabaseClient& client, const std::string& table) {
    // Returns a single row of three counts. A clean attachment reads 1 and 1 in the first two
    // columns, because the asking query and its own transaction are the only ones left, and the
    // third column gives the row count of `table`.
    return client.openQuery(
        "select (select count(*) from MON$STATEMENTS where MON$ATTACHMENT_ID = CURRENT_CONNECTION), "
        "(select count(*) from MON$TRANSACTIONS where MON$ATTACHMENT_ID = CURRENT_CONNECTION), "
        "(select count(*) from " +
        table + ") from rdb$database");
}

// Builds the payment total for one close date, always for store 0000 and status NS, with `filter`
// added as the last condition. An empty filter leaves a bare "AND " at the end, which emptyResult
// uses to get a statement the server refuses.
std::string totalQuery(const std::string& date, const std::string& filter) {
    return joinStatementLines({"Select Sum(Pymt_ACTPAID) From POS_PAYMENT", "WHERE Pymt_CloseDate='" + date + "'",
                               "AND Pymt_Store='0000'", "AND Pymt_Status='NS'", "AND " + filter});
}

}  // namespace

// Each private slot is one test. A slot ending in _data fills the rows that the slot of the same
// name reads with QFETCH.
class TestFirebirdClient : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every other test and skips them all if the engine cannot create a database.
    void initTestCase();

    void openFailures_data();
    void openFailures();
    void statementsNeedAnOpenConnection();
    void settingsTakeEffect_data();
    void settingsTakeEffect();

    void sums_data();
    void sums();
    void columnKindsAndValues();
    void dateColumnIsAnotherKind();
    void fixedTextBlanks_data();
    void fixedTextBlanks();
    void emptyResult();

    void memoRoundTrip_data();
    void memoRoundTrip();
    void blobSizeLimit();
    void namedParameters_data();
    void namedParameters();
    void parameterMismatch_data();
    void parameterMismatch();

    void commitPerStatement_data();
    void commitPerStatement();
    void failedInsertLeavesNoRow_data();
    void failedInsertLeavesNoRow();
    void failingStepLeavesNothing_data();
    void failingStepLeavesNothing();
    void failedFetchRollsBack_data();
    void failedFetchRollsBack();
    void closeEndsOpenResults();
    void errorsCarryTheEngineCodes();
    void prepareOnly();
    void readOnlyQuery();

private:
    // Places each database file inside the temporary folder, so they all disappear with it.
    std::string path(const char* name) const { return (dir_.path() + "/" + name).toStdString(); }
    // Creates a new database file with the test schema. Data-driven tests add ++counter_ to the
    // name so that each row gets its own file.
    TestDatabase freshDb(const char* name, const SchemaOptions& options = {}) {
        return test::createTestDatabase(path(name), options);
    }

    QTemporaryDir dir_;
    // Only grows, which gives each data row and loop pass a file name of its own.
    int counter_ = 0;
};

void TestFirebirdClient::initTestCase() {
    // Without a valid temporary folder no database can be created, so every test is skipped.
    if (!dir_.isValid()) test::skipAll("no temporary folder");
    try {
        // probe.fdb also serves as the known-good database that openFailures opens after each
        // refusal.
        freshDb("probe.fdb");
    } catch (const std::exception& e) {
        test::skipAll((std::string("the embedded engine cannot create a database: ") + e.what()).c_str());
    }
}

void TestFirebirdClient::openFailures_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<int>("dialect");
    QTest::addColumn<QString>("textPart");
    // An empty textPart in the next row matches any text, so that row checks only that the open is
    // refused with some message.
    QTest::newRow("missing file") << (dir_.path() + "/missing.fdb") << 3 << "I/O error";
    QTest::newRow("empty location") << "" << 3 << "";
    QTest::newRow("server down") << QString::fromStdString(test::closedServerPrefix() + "/tmp/kelvora-none.fdb") << 3
                                 << "Unable to complete network request";
    // An existing database opened with dialect 0 or 4: the refusal has to name the dialect.
    QTest::newRow("dialect 0") << (dir_.path() + "/probe.fdb") << 0 << "dialect";
    QTest::newRow("dialect 4") << (dir_.path() + "/probe.fdb") << 4 << "dialect";
}

void TestFirebirdClient::openFailures() {
    QFETCH(QString, location);
    QFETCH(int, dialect);
    QFETCH(QString, textPart);
    // TestDatabase is built from a location and a dialect; only its open parameters are used here,
    // so no file is created.
    OpenParams p = TestDatabase{location.toStdString(), dialect}.openParams();
    auto client = makeFirebirdClient();
    // An empty optional means the open went through, which the next check reports as a failure.
    const std::optional<std::string> refusal = test::openRefusal(*client, p);
    QVERIFY2(refusal, "open succeeded");
    QVERIFY(refusal->size() > 0);
    QVERIFY2(QString::fromStdString(*refusal).contains(textPart), refusal->c_str());
    QVERIFY(!client->isOpen());
    // The client stays usable: a later open of a real database works.
    client->open(TestDatabase{path("probe.fdb")}.openParams());
    QVERIFY(client->isOpen());
    // A second open on an already open client is refused with a DatabaseError.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, client->open(TestDatabase{path("probe.fdb")}.openParams()));
    client->close();
    QVERIFY(!client->isOpen());
}

void TestFirebirdClient::statementsNeedAnOpenConnection() {
    auto client = makeFirebirdClient();
    // With no open connection, both queries and executes are refused with DatabaseError.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, client->openQuery("select 1 from rdb$database"));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, client->execute("delete from STK_PERIOD_CLOSE", {}));
    client->close();  // closing a closed client does nothing
}

void TestFirebirdClient::settingsTakeEffect_data() {
    QTest::addColumn<ClientSettings>("settings");
    QTest::addColumn<QString>("expectedRole");
    // A default-constructed ClientSettings gives the baseline row.
    ClientSettings none;
    QTest::newRow("defaults") << none << "NONE";
    ClientSettings role;
    role.roleName = "RoleName";  // exists nowhere: ignored by the server
    QTest::newRow("unknown role") << role << "NONE";
    // Positional initializer: its values follow the declaration order of ClientSettings' fields,
    // so reordering that struct silently changes what this row sets.
    ClientSettings all{std::string(""), false, true, true, std::string("WIN1252"), 1, TransIsolation::RepeatableRead};
    QTest::newRow("every setting") << all << "NONE";
    ClientSettings dirty;
    dirty.isolation = TransIsolation::DirtyRead;
    dirty.waitOnLocks = true;
    QTest::newRow("dirty read") << dirty << "NONE";
}

void TestFirebirdClient::settingsTakeEffect() {
    QFETCH(ClientSettings, settings);
    QFETCH(QString, expectedRole);
    // A fresh database per row, so the count of 1 below comes only from this row's insert.
    const TestDatabase db = freshDb(("settings" + std::to_string(++counter_) + ".fdb").c_str());
    OpenParams p = db.openParams();
    p.settings = settings;
    auto client = makeFirebirdClient();
    client->open(p);
    // Statements work and commit under every combination.
    client->execute(kInsert, journalParams({2005, 5, 1}, "0000", "memo"));
    // current_role shows which role the server applied; the count shows whether the insert is
    // visible in the same attachment.
    auto rows = client->openQuery("select current_role, count(*) from STK_PERIOD_CLOSE");
    QCOMPARE(QString::fromStdString(rows->asText(0)).trimmed(), expectedRole);
    QCOMPARE(rows->asDouble(1), 1.0);
    rows->close();
    client->close();
    // Read back after the client closed, so the row must have been committed.
    QCOMPARE(test::readJournalRows(db).size(), std::size_t(1));
}

void TestFirebirdClient::sums_data() {
    QTest::addColumn<int>("dbDialect");
    QTest::addColumn<int>("clientDialect");
    QTest::addColumn<int>("amountType");
    QTest::addColumn<double>("expected");
    QTest::addColumn<int>("kind");
    // 123410 * 0.01 is not the double nearest 1234.10: a lossy scaling step shows.
    const double numeric3 = 1234.10;
    // Adding 234.10 to 1000.00 in doubles need not give the exact double of the literal 1234.10;
    // rows that expect the engine's floating sum use this value.
    const double doubles = 1000.00 + 234.10;  // the engine adds doubles itself
    const auto fixed = static_cast<int>(ColumnKind::FixedPoint);
    const auto flt = static_cast<int>(ColumnKind::Float);
    const auto integer = static_cast<int>(ColumnKind::Integer);
    QTest::newRow("dialect 3 numeric") << 3 << 3 << int(AmountType::Numeric) << numeric3 << fixed;
    QTest::newRow("dialect 1 numeric") << 1 << 1 << int(AmountType::Numeric) << doubles << flt;
    // The database stores NUMERIC, yet the client talks dialect 1: the value must still be exactly
    // 1234.10, whatever kind the client reports.
    QTest::newRow("dialect 3 database, dialect 1 client") << 3 << 1 << int(AmountType::Numeric) << numeric3 << -1;
    QTest::newRow("dialect 3 integer") << 3 << 3 << int(AmountType::Integer) << 1234.0 << integer;
    QTest::newRow("dialect 1 integer") << 1 << 1 << int(AmountType::Integer) << 1234.0 << integer;
    QTest::newRow("dialect 3 double") << 3 << 3 << int(AmountType::Double) << doubles << flt;
    QTest::newRow("dialect 1 double") << 1 << 1 << int(AmountType::Double) << doubles << flt;
}

void TestFirebirdClient::sums() {
    QFETCH(int, dbDialect);
    QFETCH(int, clientDialect);
    QFETCH(int, amountType);
    QFETCH(double, expected);
    QFETCH(int, kind);
    SchemaOptions options;
    options.dialect = dbDialect;
    options.amountType = static_cast<AmountType>(amountType);
    TestDatabase db = freshDb(("sums" + std::to_string(++counter_) + ".fdb").c_str(), options);
    // Integer amounts cannot take decimals, so those rows insert 1000 and 234, which sum to 1234.
    const bool whole = options.amountType == AmountType::Integer;
    const CalendarDate day{2005, 5, 1};
    // Only the first two payments make up the expected total; each of the others is left out by
    // one condition of totalQuery or of its filter.
    test::insertPayments(db, {
                                 payment(whole ? "1000" : "1000.00", day),
                                 payment(whole ? "234" : "234.10", day),
                                 payment(nullptr, day),                    // NULL amounts do not count
                                 payment("5", day, "CASH", "0000", "VD"),  // another status
                                 payment("7", day, "CASH", "0001"),        // another store
                                 payment("9", {2005, 5, 2}),               // another day
                                 payment("11", day, "VISA"),
                             });
    // Set after the payments are inserted, so only the reading client uses the other dialect.
    db.dialect = clientDialect;
    auto client = db.connect();

    auto rows = client->openQuery(totalQuery("05/01/2005", "Pymt_MASCODE='CASH'"));
    QVERIFY(!rows->eof());
    QVERIFY(!rows->isNull(0));
    // QCOMPARE treats doubles fuzzily and would hide a one-bit difference from a lossy scaling
    // step.
    COMPARE_EXACT(rows->asDouble(0), expected);
    if (kind >= 0) QCOMPARE(int(rows->columnKind(0)), kind);
    // The sum query yields exactly one row.
    rows->next();
    QVERIFY(rows->eof());

    // No matching payment: a NULL sum that reads as 0.
    auto none = client->openQuery(totalQuery("05/03/2005", "Pymt_MASCODE='CASH'"));
    QVERIFY(!none->eof());
    QVERIFY(none->isNull(0));
    QCOMPARE(none->asDouble(0), 0.0);
    // A NULL sum reads as an empty text, not "0".
    QCOMPARE(none->asText(0), std::string());

    // Only NULL amounts match: NULL as well.
    auto nulls = client->openQuery(totalQuery("05/01/2005", "Pymt_ACTPAID IS NULL"));
    QVERIFY(nulls->isNull(0));
    QCOMPARE(nulls->asDouble(0), 0.0);
    client->close();
}

void TestFirebirdClient::columnKindsAndValues() {
    const TestDatabase db = freshDb("kinds.fdb");
    auto client = db.connect();
    auto rows = client->openQuery(
        "select cast(-7 as smallint) s, cast(123456 as integer) i, cast(-9007199254740993 as bigint) b, "
        "cast(-0.05 as numeric(9,2)) n, cast(1.5 as double precision) d, cast(0.25 as float) f, "
        "cast('ab ' as varchar(5)) v, cast('xy' as char(3)) c, "
        "cast('2005-05-01 15:04:05.1234' as timestamp) ts, cast('15:04:05' as time) t, true bo, "
        "cast(null as integer) nl, cast('12.5' as varchar(10)) num "
        "from rdb$database");
    // The 13 selected expressions make 13 columns; valid indexes are 0 to 12.
    QCOMPARE(rows->columnCount(), 13);
    // Column names match without regard to case, and an unknown name gives -1 rather than an
    // exception.
    QCOMPARE(rows->columnIndex("TS"), 8);
    QCOMPARE(rows->columnIndex("ts"), 8);
    QCOMPARE(rows->columnIndex("Bo"), 10);
    QCOMPARE(rows->columnIndex("missing"), -1);

    // SMALLINT, INTEGER and BIGINT all report Integer, and a NULL cast to integer keeps the
    // Integer kind.
    const ColumnKind kinds[] = {ColumnKind::Integer,   ColumnKind::Integer, ColumnKind::Integer, ColumnKind::FixedPoint,
                                ColumnKind::Float,     ColumnKind::Float,   ColumnKind::VarText, ColumnKind::FixedText,
                                ColumnKind::Timestamp, ColumnKind::Time,    ColumnKind::Boolean, ColumnKind::Integer,
                                ColumnKind::VarText};
    for (int c = 0; c < 13; ++c) QCOMPARE(int(rows->columnKind(c)), int(kinds[c]));

    // The CHAR(3) value comes back padded to "xy " because trimming is off by default, the NULL
    // column reads as "", and the timestamp keeps all four fraction digits.
    const char* texts[] = {"-7",  "123456", "-9007199254740993",        "-0.05",    "1.5",  "0.25",
                           "ab ", "xy ",    "2005-05-01 15:04:05.1234", "15:04:05", "TRUE", "",
                           "12.5"};
    for (int c = 0; c < 13; ++c) QCOMPARE(rows->asText(c), std::string(texts[c]));

    QCOMPARE(rows->asDouble(0), -7.0);
    // -9007199254740993 is 2^53 + 1 with a minus sign and has no exact double; it lies halfway
    // between -2^53 and -(2^53 + 2), and rounding to even gives -9007199254740992.
    COMPARE_EXACT(rows->asDouble(2), -9007199254740992.0);  // nearest double of the 64-bit value
    COMPARE_EXACT(rows->asDouble(3), -0.05);
    QCOMPARE(rows->asDouble(5), 0.25);
    // The boolean TRUE reads as 1.0.
    QCOMPARE(rows->asDouble(10), 1.0);
    QVERIFY(rows->isNull(11));
    QCOMPARE(rows->asDouble(11), 0.0);
    // A VARCHAR holding "12.5" parses as a number, unlike the CHAR "xy " and the timestamp just
    // below.
    QCOMPARE(rows->asDouble(12), 12.5);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, rows->asDouble(7));  // "xy " is no number
    QVERIFY_THROWS_EXCEPTION(DatabaseError, rows->asDouble(8));

    const Timestamp ts = rows->asTimestamp(8);
    // The last field holds 1234, the four fraction digits of the text.
    QCOMPARE(ts, (Timestamp{{2005, 5, 1}, 15, 4, 5, 1234}));
    // Neither a VARCHAR nor a TIME column can be read as a timestamp.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, rows->asTimestamp(6));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, rows->asTimestamp(9));
    // The log tells which column could not be read, and its type.
    try {
        rows->asTimestamp(9);
    } catch (const DatabaseError& e) {
        QCOMPARE(std::string(e.what()), std::string("Column T of type TIME (560) cannot be read as a timestamp"));
    }

    // Indexes past the end, below zero, or far out of range throw instead of reading outside the
    // row.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, rows->asText(13));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, rows->isNull(-1));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, rows->columnKind(99));
}

void TestFirebirdClient::dateColumnIsAnotherKind() {
    SchemaOptions options;
    // Makes S_DATE a DATE column instead of the default, so it reports a kind of its own.
    options.journalDateAsDate = true;
    const TestDatabase db = freshDb("datecol.fdb", options);
    auto client = db.connect();
    client->execute(kInsert, journalParams({2005, 5, 1}, "0000", "m"));
    auto rows = client->openQuery("Select * From Stk_PERIOD_CLOSE");
    const int date = rows->columnIndex("S_DATE");
    QCOMPARE(int(rows->columnKind(date)), int(ColumnKind::Date));
    // A DATE reads as a timestamp at midnight, and as text without any time part.
    QCOMPARE(rows->asTimestamp(date), (Timestamp{{2005, 5, 1}}));
    QCOMPARE(rows->asText(date), std::string("2005-05-01"));
}

void TestFirebirdClient::fixedTextBlanks_data() {
    // -1 leaves trimChar unset in the settings, which must behave like false.
    QTest::addColumn<int>("trim");  // -1: not given
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("not given: blanks kept") << -1 << QByteArray("00  ");
    QTest::newRow("Trim Char false") << 0 << QByteArray("00  ");
    QTest::newRow("Trim Char true") << 1 << QByteArray("00");
}

void TestFirebirdClient::fixedTextBlanks() {
    QFETCH(int, trim);
    QFETCH(QByteArray, expected);
    const TestDatabase db = freshDb(("blanks" + std::to_string(++counter_) + ".fdb").c_str());
    // "00" stored in the CHAR(4) store column comes back as "00  " unless trimmed.
    test::insertJournalRow(db, JournalRow{"00", {{2005, 5, 1}}, "T", std::string("  memo keeps its blanks  ")});
    // An all-blank store with a NULL memo; it sorts second by S_DATE.
    test::insertJournalRow(db, JournalRow{"    ", {{2005, 5, 2}}, "T", std::nullopt});
    OpenParams p = db.openParams();
    if (trim >= 0) p.settings.trimChar = trim == 1;
    auto client = makeFirebirdClient();
    client->open(p);
    auto rows =
        client->openQuery("select S_STORE, S_MEMO, cast('x ' as varchar(4)) from STK_PERIOD_CLOSE order by S_DATE");
    QCOMPARE(QByteArray::fromStdString(rows->asText(0)), expected);
    // Only fixed-width values lose their blanks.
    QCOMPARE(rows->asText(1), std::string("  memo keeps its blanks  "));
    QCOMPARE(rows->asText(2), std::string("x "));
    rows->next();
    // With trimming on, an all-blank fixed value becomes an empty string.
    QCOMPARE(rows->asText(0), std::string(trim == 1 ? "" : "    "));
}

void TestFirebirdClient::emptyResult() {
    const TestDatabase db = freshDb("empty.fdb");
    auto client = db.connect();
    auto rows = client->openQuery(
        "Select * From Stk_Period_CLOSE Where S_Store='0000' And S_DATE='05/01/2005' AND S_PERIOD='T'");
    // The WHERE clause matches nothing in the new database, so the result starts at its end.
    QVERIFY(rows->eof());
    // The column description is available even when there is no row.
    QCOMPARE(rows->columnCount(), 4);
    QCOMPARE(rows->columnIndex("s_memo"), 3);
    // Reading a value with no current row throws.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, rows->asText(0));
    rows->next();  // stays at the end
    QVERIFY(rows->eof());
    // A statement the server refuses, and one that is no query.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, client->openQuery("Select * From NO_SUCH_TABLE"));
    // totalQuery with an empty filter ends in "AND ", which the server refuses.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, client->openQuery(totalQuery("05/01/2005", "")));
    // The connection is still usable afterwards.
    auto again = client->openQuery("select count(*) from POS_PAYMENT");
    // The count over the empty payment table is 0.
    QCOMPARE(again->asDouble(0), 0.0);
}

void TestFirebirdClient::memoRoundTrip_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("dialect");
    QTest::newRow("empty") << 0 << 3;
    // 65535 and 65536 lie on either side of the segment size, so both a single segment and a split
    // into two are tested.
    QTest::newRow("one segment") << 65535 << 3;
    QTest::newRow("just over a segment") << 65536 << 3;
    QTest::newRow("1 MB") << (1 << 20) << 3;
    QTest::newRow("1 MB dialect 1") << (1 << 20) << 1;
}

void TestFirebirdClient::memoRoundTrip() {
    QFETCH(int, size);
    QFETCH(int, dialect);
    SchemaOptions options;
    options.dialect = dialect;
    const TestDatabase db = freshDb(("memo" + std::to_string(++counter_) + ".fdb").c_str(), options);
    const std::string memo = memoOfSize(static_cast<std::size_t>(size));
    auto client = db.connect();
    // The memo goes in as a Memo parameter, which makes it a blob in the table.
    client->execute(kInsert, journalParams({2005, 5, 1}, "0000", memo));

    auto rows = client->openQuery("select S_MEMO, S_DATE from STK_PERIOD_CLOSE");
    QCOMPARE(int(rows->columnKind(0)), int(ColumnKind::TextBlob));
    QVERIFY(!rows->isNull(0));  // an empty memo is an empty text, not NULL
    const std::string back = rows->asText(0);
    // Sizes are compared first so that a mismatch reports the two lengths; the byte-for-byte check
    // follows.
    QCOMPARE(back.size(), memo.size());
    QVERIFY(back == memo);
    QCOMPARE(rows->asTimestamp(1), (Timestamp{{2005, 5, 1}}));  // the calendar date at midnight
    rows->close();
    client->close();

    // Read again through the test helper after the client closed, which shows the memo was
    // committed as written.
    const auto stored = test::readJournalRows(db);
    QCOMPARE(stored.size(), std::size_t(1));
    QVERIFY(stored[0].memo == memo);
}

void TestFirebirdClient::blobSizeLimit() {
    const TestDatabase db = freshDb("limit.fdb");
    const std::string memo = memoOfSize(100000);
    {
        auto client = db.connect();
        client->execute(kInsert, journalParams({2005, 5, 1}, "0000", memo));
    }
    OpenParams p = db.openParams();
    // 2 KB gives 2 × 1024 = 2048 bytes, so only that many bytes of the memo come back.
    p.blobSizeLimit = 2;  // KB
    auto client = makeFirebirdClient();
    client->open(p);
    auto rows = client->openQuery("select S_MEMO from STK_PERIOD_CLOSE");
    QVERIFY(rows->asText(0) == memo.substr(0, 2048));
}

void TestFirebirdClient::namedParameters_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expectedStore");
    QTest::addColumn<QString>("expectedMemo");
    // Markers match case-insensitively, and a name used twice gets its value in both places, so
    // S_MEMO also receives "0001".
    QTest::newRow("repeated name")
        << "INSERT INTO STK_PERIOD_CLOSE (S_STORE,S_DATE,S_PERIOD,S_MEMO) VALUES (:s_store,:S_DATE,'T',:S_STORE)"
        << "0001"
        << "0001";
    // A marker inside a quoted string is text, and the doubled quote is an escaped quote: the memo
    // is stored with a single apostrophe.
    QTest::newRow("markers in quotes left alone")
        << "INSERT INTO STK_PERIOD_CLOSE (S_STORE,S_DATE,S_PERIOD,S_MEMO) VALUES (:S_STORE,:S_DATE,'T',"
           "':S_STORE isn''t :S_DATE')"
        << "0001"
        << ":S_STORE isn't :S_DATE";
    // A marker inside a "--" comment needs no value, and the CR LF line breaks must not disturb
    // marker scanning.
    QTest::newRow("text into a memo, CR LF lines")
        << "INSERT INTO STK_PERIOD_CLOSE\r\n(S_STORE,S_DATE,S_PERIOD,S_MEMO)\r\n-- :NOT_A_MARKER\r\nVALUES "
           "(:S_STORE,:S_DATE,'T','x')\r\n"
        << "0001"
        << "x";
}

void TestFirebirdClient::namedParameters() {
    QFETCH(QString, sql);
    QFETCH(QString, expectedStore);
    QFETCH(QString, expectedMemo);
    const TestDatabase db = freshDb(("named" + std::to_string(++counter_) + ".fdb").c_str());
    auto client = db.connect();
    // Only S_DATE and S_STORE are given, matching the markers each row of data really contains.
    client->execute(sql.toStdString(), {ParamValue{"S_DATE", ParamKind::Date, {}, {2005, 5, 1}},
                                        ParamValue{"S_STORE", ParamKind::Text, "0001", {}}});
    const auto rows = test::readJournalRows(db);
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(rows[0].store), expectedStore);
    // value_or makes a NULL memo show up as text different from any expected value.
    QCOMPARE(QString::fromStdString(rows[0].memo.value_or("<null>")), expectedMemo);
    QCOMPARE(rows[0].date, (Timestamp{{2005, 5, 1}}));
}

void TestFirebirdClient::parameterMismatch_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("names");
    const QString insert = kInsert;
    // S_STORE has a marker but no value.
    QTest::newRow("marker without value") << insert << QStringList{"S_DATE", "S_PERIOD", "S_MEMO"};
    QTest::newRow("value without marker")
        << insert << QStringList{"S_DATE", "S_PERIOD", "S_MEMO", "S_STORE", "S_EXTRA"};
    // S_STORE is given twice, differing only in case, which counts as a duplicate.
    QTest::newRow("value given twice") << insert << QStringList{"S_DATE", "S_PERIOD", "S_MEMO", "S_STORE", "s_store"};
    // The only S_STORE marker is inside quotes, so its value has no marker to go to.
    QTest::newRow("value for a quoted marker")
        << "INSERT INTO STK_PERIOD_CLOSE (S_STORE,S_DATE,S_PERIOD) VALUES (':S_STORE',:S_DATE,'T')"
        << QStringList{"S_DATE", "S_STORE"};
    // A positional "?" is refused even next to named markers.
    QTest::newRow("positional marker")
        << "INSERT INTO STK_PERIOD_CLOSE (S_STORE,S_DATE,S_PERIOD) VALUES (?,:S_DATE,'T')" << QStringList{"S_DATE"};
}

void TestFirebirdClient::parameterMismatch() {
    QFETCH(QString, sql);
    QFETCH(QStringList, names);
    const TestDatabase db = freshDb(("mismatch" + std::to_string(++counter_) + ".fdb").c_str());
    std::vector<ParamValue> params;
    // Each value gets the text "T" and a date; its kind decides which of the two is bound.
    for (const auto& n : names) {
        const bool date = n == "S_DATE";
        params.push_back(ParamValue{n.toStdString(), date ? ParamKind::Date : ParamKind::Text, date ? "" : "T",
                                    CalendarDate{2005, 5, 1}});
    }
    auto client = db.connect();
    QVERIFY_THROWS_EXCEPTION(DatabaseError, client->execute(sql.toStdString(), params));
    // A refused statement leaves no row behind.
    QVERIFY(test::readJournalRows(db).empty());
}

void TestFirebirdClient::commitPerStatement_data() {
    QTest::addColumn<bool>("commitRetain");
    QTest::newRow("plain commit") << false;
    QTest::newRow("commit retaining") << true;
}

void TestFirebirdClient::commitPerStatement() {
    QFETCH(bool, commitRetain);
    const TestDatabase db = freshDb(("commit" + std::to_string(++counter_) + ".fdb").c_str());
    OpenParams p = db.openParams();
    p.settings.commitRetain = commitRetain;
    auto writer = makeFirebirdClient();
    writer->open(p);
    auto reader = db.connect();

    // A result the writer keeps open does not hold back its next statement.
    auto pending = writer->openQuery("select count(*) from STK_PERIOD_CLOSE");
    QCOMPARE(pending->asDouble(0), 0.0);

    // Each execute commits on its own, which is why the reader sees the row straight away.
    writer->execute(kInsert, journalParams({2005, 5, 1}, "0000", "first"));
    {
        auto rows = reader->openQuery("select count(*) from STK_PERIOD_CLOSE");
        QCOMPARE(rows->asDouble(0), 1.0);  // visible to another attachment at once
    }
    // A refused insert between two good ones neither undoes the first nor blocks the third.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, writer->execute(kInsert, journalParams({2005, 5, 2}, "TOOLONG", "x")));
    writer->execute(kInsert, journalParams({2005, 5, 3}, "0000", "third"));
    // Closed before the final read, so no result of the writer stays open.
    pending->close();
    {
        auto rows = reader->openQuery("select S_MEMO from STK_PERIOD_CLOSE order by S_DATE");
        QCOMPARE(rows->asText(0), std::string("first"));
        rows->next();
        QCOMPARE(rows->asText(0), std::string("third"));
        rows->next();
        QVERIFY(rows->eof());
    }
    writer->close();
    reader->close();
    // Two rows remain after both clients close: "first" and "third".
    QCOMPARE(test::readJournalRows(db).size(), std::size_t(2));
}

void TestFirebirdClient::failedInsertLeavesNoRow_data() {
    QTest::addColumn<QString>("store");
    QTest::addColumn<int>("day");
    QTest::newRow("store too long for CHAR(4), after a 1 MB memo was written") << "TOOLONG" << 1;
    // Day 30 with month 2 is a date that does not exist, so the insert fails.
    QTest::newRow("invalid date") << "0000" << 30;
}

void TestFirebirdClient::failedInsertLeavesNoRow() {
    QFETCH(QString, store);
    QFETCH(int, day);
    const TestDatabase db = freshDb(("failed" + std::to_string(++counter_) + ".fdb").c_str());
    auto client = db.connect();
    try {
        // The 1 MB memo is sent before the store value is refused, so the blob written on the way
        // must not leave a row.
        client->execute(kInsert, journalParams({2005, 2, day}, store.toStdString(), memoOfSize(1 << 20)));
        QFAIL("insert succeeded");
    } catch (const DatabaseError& e) {
        QVERIFY(std::string(e.what()).size() > 0);
    }
    QVERIFY(test::readJournalRows(db).empty());
    // Six characters are refused, trailing blanks beyond the width are not.
    client->execute(kInsert, journalParams({2005, 2, 1}, "0000  ", "ok"));
    QCOMPARE(test::readJournalRows(db).size(), std::size_t(1));
}

// A statement that fails at each step of running it: refused when prepared,
// markers that do not match, a value refused before it is sent, a value the
// engine refuses after a memo was written, and a commit refused by a commit
// trigger. Each fails alone: no row, no statement and no transaction of it is
// left on the attachment (the monitoring tables see only their own query).
void TestFirebirdClient::failingStepLeavesNothing_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("store");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("memoSize");
    const QString insert = kInsert;
    // Fails at prepare: the table does not exist.
    QTest::newRow("prepare")
        << "INSERT INTO NO_SUCH_TABLE (S_DATE,S_PERIOD,S_MEMO,S_STORE) VALUES (:S_DATE,:S_PERIOD,:S_MEMO,:S_STORE)"
        << "0000" << 1 << 10;
    // Mixes named markers with a positional "?", which the client refuses before the statement
    // runs.
    QTest::newRow("markers") << "INSERT INTO STK_PERIOD_CLOSE (S_DATE,S_PERIOD,S_MEMO,S_STORE) VALUES "
                                "(:S_DATE,:S_PERIOD,:S_MEMO,COALESCE(:S_STORE,?))"
                             << "0000" << 1 << 10;
    QTest::newRow("invalid date") << insert << "0000" << 30 << 10;
    // A 40000-character store value is refused before it reaches the engine.
    QTest::newRow("text too long to send") << insert << QString(40000, 'x') << 1 << 10;
    QTest::newRow("execute, after a 1 MB memo") << insert << "TOOLONG" << 1 << (1 << 20);
    // The store "FAIL" makes the commit trigger created in the test raise its exception, so the
    // statement fails only at commit.
    QTest::newRow("commit") << insert << "FAIL" << 1 << 10;
}

void TestFirebirdClient::failingStepLeavesNothing() {
    QFETCH(QString, sql);
    QFETCH(QString, store);
    QFETCH(int, day);
    QFETCH(int, memoSize);
    // Each row runs twice, with and without commit retaining, each time on a new database.
    for (const bool commitRetain : {false, true}) {
        const TestDatabase db = freshDb(("step" + std::to_string(++counter_) + ".fdb").c_str());
        test::runSql(db, "CREATE EXCEPTION KELVORA_REFUSED 'refused at commit'");
        // The trigger runs at every commit on this database and refuses it while any row with
        // store FAIL exists.
        test::runSql(db,
                     "CREATE TRIGGER REFUSE_FAIL ON TRANSACTION COMMIT AS BEGIN "
                     "IF (EXISTS(SELECT 1 FROM STK_PERIOD_CLOSE WHERE S_STORE = 'FAIL')) THEN "
                     "EXCEPTION KELVORA_REFUSED; END");
        OpenParams p = db.openParams();
        p.settings.commitRetain = commitRetain;
        auto client = makeFirebirdClient();
        client->open(p);
        QVERIFY_THROWS_EXCEPTION(
            DatabaseError,
            client->execute(sql.toStdString(), journalParams({2005, 2, day}, store.toStdString(),
                                                             memoOfSize(static_cast<std::size_t>(memoSize)))));
        QVERIFY(client->isOpen());
        auto left = leftOnAttachment(*client, "STK_PERIOD_CLOSE");
        // One statement and one transaction, which are the monitoring query's own, and no journal
        // row.
        QCOMPARE(left->asText(0), std::string("1"));
        QCOMPARE(left->asText(1), std::string("1"));
        QCOMPARE(left->asText(2), std::string("0"));
        left->close();
        // The attachment goes on.
        client->execute(kInsert, journalParams({2005, 2, 1}, "0000", "ok"));
        client->close();
        QCOMPARE(test::readJournalRows(db).size(), std::size_t(1));
    }
}

// A query whose fetch fails after it has written must end its transaction
// with a rollback, never a commit. The block inserts a journal row and marks
// its transaction; a commit trigger records a row for a marked transaction
// that commits. The engine itself undoes the work of the failing fetch, not
// that of fetches before it.
void TestFirebirdClient::failedFetchRollsBack_data() {
    QTest::addColumn<bool>("commitRetain");
    QTest::addColumn<bool>("firstFetch");
    QTest::newRow("first fetch") << false << true;
    QTest::newRow("later fetch") << false << false;
    QTest::newRow("first fetch, commit retaining") << true << true;
    QTest::newRow("later fetch, commit retaining") << true << false;
}

void TestFirebirdClient::failedFetchRollsBack() {
    QFETCH(bool, commitRetain);
    QFETCH(bool, firstFetch);
    const TestDatabase db = freshDb(("fetch" + std::to_string(++counter_) + ".fdb").c_str());
    // If a committing transaction carries the FAILING context variable, this trigger adds a row
    // with store CMT, so a commit of the block's transaction would leave a row behind.
    test::runSql(db,
                 "CREATE TRIGGER RECORD_COMMIT ON TRANSACTION COMMIT AS BEGIN "
                 "IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'FAILING') IS NOT NULL) THEN "
                 "INSERT INTO STK_PERIOD_CLOSE (S_STORE,S_DATE,S_PERIOD) VALUES ('CMT','05/09/2005','T'); END");
    OpenParams p = db.openParams();
    p.settings.commitRetain = commitRetain;
    auto client = makeFirebirdClient();
    client->open(p);
    // The block marks its transaction, inserts a row and then divides by Z, which is 0; for "later
    // fetch" it first returns one row with N = 1.
    const std::string failing =
        std::string("EXECUTE BLOCK RETURNS (N INTEGER) AS\r\nDECLARE Z INTEGER = 0;\r\nBEGIN\r\n") +
        "RDB$SET_CONTEXT('USER_TRANSACTION', 'FAILING', '1');\r\n" +
        "INSERT INTO STK_PERIOD_CLOSE (S_STORE,S_DATE,S_PERIOD) VALUES ('0000','05/01/2005','T');\r\n" +
        (firstFetch ? "" : "N = 1;\r\nSUSPEND;\r\n") + "N = 1 / Z;\r\nSUSPEND;\r\nEND\r\n";
    if (firstFetch) {
        // When the very first fetch fails, openQuery itself throws and returns no result.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, client->openQuery(failing));
    } else {
        auto rows = client->openQuery(failing);
        QCOMPARE(rows->asText(0), std::string("1"));
        // The second fetch fails; the result then stands at its end.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, rows->next());
        QVERIFY(rows->eof());
        rows->close();
    }
    // Nothing committed: neither the block's row nor the commit's.
    QCOMPARE(test::readJournalRows(db).size(), std::size_t(0));
    // The client goes on; a later statement commits its own work and not the block's.
    QVERIFY(client->isOpen());
    // This insert commits in a new transaction, which does not carry FAILING, so no CMT row
    // follows it either.
    client->execute(kInsert, journalParams({2005, 5, 2}, "0001", "after"));
    const auto stored = test::readJournalRows(db);
    QCOMPARE(std::count_if(stored.begin(), stored.end(), [](const JournalRow& r) { return r.store == "0001"; }), 1);
    QCOMPARE(std::count_if(stored.begin(), stored.end(), [](const JournalRow& r) { return r.store == "0000"; }), 0);
    client->close();
}

void TestFirebirdClient::closeEndsOpenResults() {
    const TestDatabase db = freshDb("close.fdb");
    test::insertJournalRow(db, JournalRow{"0000", {{2005, 5, 1}}, "T", std::string("m1")});
    test::insertJournalRow(db, JournalRow{"0000", {{2005, 5, 2}}, "T", std::string("m2")});
    auto client = db.connect();
    // Three results open at once on one client; one is closed before the client is.
    auto first = client->openQuery("select * from STK_PERIOD_CLOSE order by S_DATE");
    auto second = client->openQuery("select S_MEMO from STK_PERIOD_CLOSE order by S_DATE");
    auto closedEarly = client->openQuery("select count(*) from STK_PERIOD_CLOSE");
    closedEarly->close();
    QVERIFY(!first->eof());
    QCOMPARE(second->asText(0), std::string("m1"));

    client->close();
    QVERIFY(!client->isOpen());
    // After the client closes, every result reads as ended and refuses values. next and close are
    // called unguarded, so either one throwing would fail the test, and the result closed early
    // must accept a second close.
    for (IResultRows* rows : {first.get(), second.get(), closedEarly.get()}) {
        QVERIFY(rows->eof());
        QVERIFY_THROWS_EXCEPTION(DatabaseError, rows->asText(0));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, rows->asDouble(0));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, rows->isNull(0));
        rows->next();
        rows->close();
    }
    QCOMPARE(first->columnIndex("S_MEMO"), 3);  // the description outlives the rows

    // The same client object opens again after close.
    client->open(db.openParams());
    auto rows = client->openQuery("select count(*) from STK_PERIOD_CLOSE");
    QCOMPARE(rows->asDouble(0), 2.0);
    // A client destroyed before its results leaves them stale, not dangling.
    client.reset();
    QVERIFY(rows->eof());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, rows->asText(0));
}

// What the engine said is kept beside the text: its SQLSTATE and error code
// (the first of its status, as other clients report it).
void TestFirebirdClient::errorsCarryTheEngineCodes() {
    const TestDatabase db = freshDb("codes.fdb");
    auto client = db.connect();
    // One failing call per case, with the SQLSTATE and engine code its DatabaseError must carry.
    struct Case {
        std::function<void()> run;
        const char* sqlState;
        std::int64_t code;
    };
    // The third case opens a separate new client, since the shared one is already open.
    const Case cases[] = {
        {[&] { client->openQuery("Select * From NO_SUCH_TABLE"); }, "42S02", 335544569},  // Dynamic SQL Error
        {[&] {
             client->execute(kInsert, journalParams({2005, 5, 1}, "TOOLONG", "x"));
         },
         "22001", 335544569},
        {[&] { makeFirebirdClient()->open(TestDatabase{path("missing.fdb")}.openParams()); }, "08001", 335544344},
    };
    for (const Case& c : cases) {
        try {
            c.run();
            // Reached only if the call did not throw.
            QFAIL("no error");
        } catch (const DatabaseError& e) {
            QCOMPARE(QString::fromLatin1(e.sqlState()), QString::fromLatin1(c.sqlState));
            QCOMPARE(e.engineCode(), c.code);
        }
    }
    // An error of the client's own has neither.
    try {
        // No values for four markers: the client refuses this itself, before the engine sees the
        // statement.
        client->execute(kInsert, {});
        QFAIL("no error");
    } catch (const DatabaseError& e) {
        QVERIFY(e.sqlState().empty());
        QCOMPARE(e.engineCode(), std::int64_t(0));
    }
}

// Prepared and described, never run: nothing is written and no statement or
// transaction stays behind, with or without the retained transaction.
void TestFirebirdClient::prepareOnly() {
    for (const bool commitRetain : {false, true}) {
        const TestDatabase db = freshDb(("prepare" + std::to_string(++counter_) + ".fdb").c_str());
        OpenParams p = db.openParams();
        p.settings.commitRetain = commitRetain;
        test::insertPayments(db, {payment("5", CalendarDate{2005, 5, 1})});
        auto client = makeFirebirdClient();
        // A closed client refuses to prepare.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, client->prepareOnly("select 1 from rdb$database"));
        client->open(p);

        // Gives names and kinds without running the statement: the alias stays PAID, and unquoted
        // names come back in upper case.
        const auto columns = client->prepareOnly(
            "SELECT Pymt_ACTPAID AS PAID, Pymt_CloseDate, Pymt_Store, "
            "Pymt_MASCODE FROM POS_PAYMENT");
        QCOMPARE(columns.size(), std::size_t(4));
        QCOMPARE(columns[0].name, std::string("PAID"));
        QCOMPARE(columns[1].name, std::string("PYMT_CLOSEDATE"));
        QCOMPARE(columns[1].kind, ColumnKind::Timestamp);
        QCOMPARE(columns[2].kind, ColumnKind::FixedText);
        QCOMPARE(columns[3].kind, ColumnKind::VarText);
        // Statements without output columns describe as an empty list; "?" markers are accepted
        // here because nothing gets bound.
        QVERIFY(client
                    ->prepareOnly("INSERT INTO STK_PERIOD_CLOSE (S_DATE,S_PERIOD,S_MEMO,S_STORE) "
                                  "VALUES (?,?,?,?)")
                    .empty());
        // Prepared only, so the delete never runs; the payment count below still shows 1.
        QVERIFY(client->prepareOnly("DELETE FROM POS_PAYMENT").empty());
        try {
            // A prepare error comes back as a DatabaseError carrying the engine's text and
            // SQLSTATE 42S22.
            client->prepareOnly("SELECT Pymt_ACTPAIDX FROM POS_PAYMENT");
            QFAIL("a column that does not exist was prepared");
        } catch (const DatabaseError& e) {
            QVERIFY2(QString(e.what()).contains("Column unknown"), e.what());
            QCOMPARE(QString::fromLatin1(e.sqlState()), QString("42S22"));
        }

        QVERIFY(client->isOpen());
        // The monitoring query and its transaction count 1 each, and the one payment is still
        // there.
        auto left = leftOnAttachment(*client, "POS_PAYMENT");
        QCOMPARE(left->asText(0), std::string("1"));
        QCOMPARE(left->asText(1), std::string("1"));
        QCOMPARE(left->asText(2), std::string("1"));
        left->close();
        client->close();
        // Nothing reached the journal.
        QCOMPARE(test::readJournalRows(db).size(), std::size_t(0));
    }
}

// A read-only query reads like any other, in a read-only transaction of
// its own, also with the retained transaction; a write it would make is
// refused and leaves nothing.
void TestFirebirdClient::readOnlyQuery() {
    // A block that writes a journal row and then returns one row.
    const std::string writing =
        "execute block returns (n integer) as begin "
        "insert into STK_PERIOD_CLOSE (S_STORE, S_DATE, S_PERIOD) values ('0000', '2005-05-01', 'T'); "
        "n = 1; suspend; end";
    // Reads the read-only flag of whatever transaction the query itself runs in.
    const std::string readOnlyFlag =
        "select MON$READ_ONLY from MON$TRANSACTIONS where MON$TRANSACTION_ID = CURRENT_TRANSACTION";
    for (const bool commitRetain : {false, true}) {
        const TestDatabase db = freshDb(("readonly" + std::to_string(++counter_) + ".fdb").c_str());
        test::insertPayments(db, {payment("5", CalendarDate{2005, 5, 1})});
        OpenParams p = db.openParams();
        p.settings.commitRetain = commitRetain;
        auto client = makeFirebirdClient();
        QVERIFY_THROWS_EXCEPTION(DatabaseError, client->openReadOnlyQuery("select 1 from rdb$database"));
        client->open(p);

        // 1 in the read-only query's own transaction, 0 in the client's usual one.
        auto rows = client->openReadOnlyQuery(readOnlyFlag);
        QCOMPARE(rows->asDouble(0), 1.0);
        rows->close();
        rows = client->openQuery(readOnlyFlag);
        QCOMPARE(rows->asDouble(0), 0.0);
        rows->close();
        rows = client->openReadOnlyQuery(totalQuery("05/01/2005", "Pymt_MASCODE='CASH'"));
        // The single 5 CASH payment gives the total.
        QCOMPARE(rows->asDouble(0), 5.0);
        rows->close();

        try {
            // The write inside the block is refused by the read-only transaction.
            client->openReadOnlyQuery(writing);
            QFAIL("a write ran in a read-only transaction");
        } catch (const DatabaseError& e) {
            QVERIFY2(QString(e.what()).contains("read-only transaction"), e.what());
        }
        QVERIFY(client->isOpen());
        client->close();
        // Checked after close: the refused write left no row.
        QVERIFY(test::readJournalRows(db).empty());
        // The same statement in the program's usual transaction writes.
        client->open(p);
        // The same block through openQuery writes its row, which is committed by the time the
        // client closes.
        client->openQuery(writing)->close();
        client->close();
        QCOMPARE(test::readJournalRows(db).size(), std::size_t(1));
    }
}

// QTEST_MAIN supplies main; the .moc include provides the meta-object code that the Q_OBJECT class
// declared in this .cpp needs.
QTEST_MAIN(TestFirebirdClient)
#include "test_firebird_client.moc"
