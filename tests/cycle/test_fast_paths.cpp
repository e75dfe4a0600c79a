// The fast paths against the statements they stand in for, on the same real
// databases (embedded engine): GET Sales in one statement against the six
// category statements, and RETRV through memo heads against reading every
// memo. Fields, log entries, listing lines and boxes must be the same; the
// diagnostics log tells which path ran.

#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <optional>

#include "cycle/get_sales.h"
#include "cycle/get_sales_one_request.h"
#include "cycle/retrv.h"
#include "cycle/retrv_memo_heads.h"
#include "statements/journal_listing.h"
#include "tests/support/fast_path_runs.h"
#include "tests/support/sales_test_db.h"
#include "tests/support/test_support.h"

using namespace kelvora;
using namespace kelvora::db;
using namespace kelvora::sql;
using namespace kelvora::statements;
using namespace kelvora::cycle;
using kelvora::demo::AmountType;
using kelvora::demo::SchemaOptions;
using kelvora::test::payment;
using kelvora::test::TestDatabase;

namespace {

constexpr CalendarDate kMay1{2005, 5, 1};
const RegionalSettings kUs = RegionalSettings::englishUnitedStates();

// What the diagnostics log said about the path of the last run.
QStringList g_diagnostics;
QtMessageHandler g_previous = nullptr;
void keepDiagnostics(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category && QByteArray(context.category) == "kelvora.salesdb") g_diagnostics << text;
    if (type != QtInfoMsg && g_previous) g_previous(type, context, text);
}

QString pathTaken() {
    for (const QString& line : g_diagnostics) {
        if (line.contains("runs the six category statements")) return "six";
        if (line.contains("its own statement decides")) return "fallback";
        if (line.contains("came from one request")) return "one";
    }
    return "none";
}

using Entries = std::vector<std::string>;

Entries sixStatements(SqlQuery& query, const GetSalesInput& in) {
    test::TotalsRecorder view;
    test::runSixStatements(query, in, view, kUs);
    return view.entries;
}

Entries getSales(SqlQuery& query, const GetSalesInput& in) {
    test::TotalsRecorder view;
    g_diagnostics.clear();
    test::runGetSalesCategories(query, in, view, kUs);
    return view.entries;
}

std::vector<std::string> listing(const std::string& location, const std::vector<std::string>& extra) {
    test::QuerySession s(location, extra);
    test::ListRecorder view;
    g_diagnostics.clear();
    retrv(s.query, "0000", {2005, 1, 1}, {2005, 12, 31}, view, kUs);
    return view.lines;
}

}  // namespace

Q_DECLARE_METATYPE(AmountType)

class TestFastPaths : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void totals_data();
    void totals();
    void unmatchedCategoryAsksItsOwnStatement();
    void storedCodeKeepsToTheStatements();
    void listings_data();
    void listings();
    void longMemoReadsAgainInPlace_data();
    void longMemoReadsAgainInPlace();

private:
    std::string newPath() { return dir_.filePath(QStringLiteral("fast%1.fdb").arg(++count_)).toStdString(); }

    QTemporaryDir dir_;
    int count_ = 0;
    struct Variant {
        const char* name;
        TestDatabase db;
        int dialect;  // the client reads its statements in the database's
    };
    std::vector<Variant> sales_;
};

void TestFastPaths::initTestCase() {
    if (!dir_.isValid()) test::skipAll("no temporary folder");
    QLoggingCategory::setFilterRules(QStringLiteral("kelvora.salesdb.info=true"));
    g_previous = qInstallMessageHandler(keepDiagnostics);

    // Payments of the day and around it; "nulls" adds rows whose date, store
    // or status is NULL with a zero amount, on which a category statement
    // still evaluates its filter when no index picks its rows.
    struct Shape {
        const char* name;
        int dialect;
        bool index;
        AmountType amount;
        bool nulls;
    };
    const Shape shapes[] = {
        {"index", 3, true, AmountType::Numeric, false},
        {"no index", 3, false, AmountType::Numeric, false},
        {"index, nulls", 3, true, AmountType::Numeric, true},
        {"no index, nulls", 3, false, AmountType::Numeric, true},
        {"dialect 1", 1, true, AmountType::Numeric, false},
        {"dialect 1, double, nulls", 1, false, AmountType::Double, true},
        {"double, no index", 3, false, AmountType::Double, false},
    };
    for (const Shape& shape : shapes) {
        SchemaOptions options;
        options.dialect = shape.dialect;
        options.paymentIndex = shape.index;
        options.amountType = shape.amount;
        const TestDatabase db = test::createTestDatabaseOrSkip(newPath(), options);
        test::insertPayments(db, {
                                     payment("1000.00", kMay1),
                                     payment("234.50", kMay1),
                                     payment(nullptr, kMay1),
                                     payment("20.25", kMay1, "VISA"),
                                     payment("0.10", kMay1, "VISA"),
                                     payment("0.20", kMay1, "VISA"),
                                     payment("3.00", kMay1, "AMEX"),
                                     payment("-12.30", kMay1, "EDC"),
                                     payment("5.00", kMay1, "5"),
                                     payment("7.00", kMay1, "CASH", "0001"),
                                     payment("9.00", kMay1, "CASH", "0000", "XX"),
                                     payment("0", {2005, 5, 2}),
                                     payment("0", {2005, 5, 2}, "VISA"),
                                 });
        if (shape.nulls) {
            test::runSql(db, "INSERT INTO POS_PAYMENT VALUES (901, 0, NULL, '0000', 'NS', 'VISA')");
            test::runSql(db, "INSERT INTO POS_PAYMENT VALUES (902, 0, '2005-05-01', NULL, 'NS', 'VISA')");
            test::runSql(db, "INSERT INTO POS_PAYMENT VALUES (903, 0, '2005-05-01', '0000', NULL, 'VISA')");
        }
        // Indexed columns that every row leaves NULL, as a void date often is:
        // a constant compared with them converts only where an index looks it up.
        test::runSql(db, "ALTER TABLE POS_PAYMENT ADD Pymt_VoidDate TIMESTAMP, ADD Pymt_Shift INTEGER");
        test::runSql(db, "CREATE INDEX IDX_TEST_VOID_DATE ON POS_PAYMENT (Pymt_VoidDate)");
        test::runSql(db, "CREATE INDEX IDX_TEST_SHIFT ON POS_PAYMENT (Pymt_Shift)");
        sales_.push_back({shape.name, db, shape.dialect});
    }
}

void TestFastPaths::cleanupTestCase() { qInstallMessageHandler(g_previous); }

void TestFastPaths::totals_data() {
    QTest::addColumn<QByteArray>("visa");    // the Visa category's filter
    QTest::addColumn<QByteArray>("amex");    // the Amex category's; empty: its default
    QTest::addColumn<QString>("path");       // on the "index" database
    QTest::addColumn<QString>("nullsPath");  // on "no index, nulls"
    const auto row = [](const char* name, QByteArray visa, const char* path, const char* nullsPath,
                        QByteArray amex = {}) { QTest::newRow(name) << visa << amex << path << nullsPath; };

    row("default filters", "Pymt_MASCODE='VISA'", "one", "one");
    row("top-level OR binds after the ANDs", "Pymt_MASCODE='VISA' OR Pymt_ID>7", "one", "one");
    row("wrapped OR", "1=1) OR (Pymt_ID>7", "fallback", "fallback");
    row("OR inside parentheses", "(Pymt_MASCODE='VISA' OR Pymt_MASCODE='AMEX')", "one", "one");
    row("line comment", "Pymt_MASCODE='VISA' -- OR 1=1", "one", "one");
    row("block comment hiding OR", "Pymt_MASCODE='VISA' /* ) OR ( */", "one", "one");
    row("block comment left open", "Pymt_MASCODE='VISA' /* OR 1=1", "fallback", "fallback");
    row("parenthesis in a string", "Pymt_MASCODE<>')' AND Pymt_MASCODE='VISA'", "one", "one");
    row("q-string", "Pymt_MASCODE=q'{VISA}'", "one", "one");
    row("quoted name", "\"PYMT_MASCODE\"='VISA'", "one", "one");
    row("table-qualified name", "POS_PAYMENT.Pymt_MASCODE='VISA'", "one", "one");
    // The engine reads a number up to its first letter: these are ORs.
    row("number glued to OR", "Pymt_ACTPAID>3OR Pymt_ID>7", "one", "one");
    row("exponent glued to OR", "Pymt_ACTPAID>1e3OR Pymt_ID>7", "one", "one");
    row("fraction glued to OR", "Pymt_ACTPAID>.5OR Pymt_ID>7", "one", "one");
    row("hex number glued to OR", "Pymt_ID>0x10OR Pymt_MASCODE='VISA'", "one", "one");
    // A line comment ends at a CR or an LF, as the settings file or a paste leaves it.
    row("comment ended by a CR", "Pymt_MASCODE='VISA' -- x\rOR Pymt_ID>7", "one", "one");
    row("comment ended by an LF", "Pymt_MASCODE='VISA' -- x\nOR Pymt_ID>7", "one", "one");
    row("CR LF inside", "Pymt_MASCODE='VISA'\r\nOR Pymt_ID>7", "one", "one");
    row("CR and LF at the end", "Pymt_MASCODE='VISA'\r\n", "one", "one");
    row("ORDER BY", "Pymt_MASCODE='VISA' ORDER BY 1", "one", "one");
    row("GROUP BY, a row", "Pymt_MASCODE='VISA' GROUP BY Pymt_Store", "one", "one");
    row("GROUP BY, no row", "Pymt_MASCODE='NONE' GROUP BY Pymt_Store", "one", "one");
    row("UNION", "Pymt_MASCODE='VISA' UNION SELECT 1 FROM RDB$DATABASE", "one", "one");
    row("UNION ALL of another type, no row", "Pymt_MASCODE='VISA' UNION ALL SELECT 1e0 FROM RDB$DATABASE WHERE 1=0",
        "one", "one");
    row("PLAN", "Pymt_MASCODE='VISA' PLAN (POS_PAYMENT NATURAL)", "one", "one");
    row("ROWS", "Pymt_MASCODE='VISA' ROWS 1", "one", "one");
    row("subquery", "Pymt_ID IN (SELECT Pymt_ID FROM POS_PAYMENT WHERE Pymt_MASCODE='VISA')", "one", "one");
    row("semicolon", "Pymt_MASCODE='VISA'; DELETE FROM POS_PAYMENT", "fallback", "fallback");
    row("INTO", "Pymt_MASCODE='VISA' INTO :V0", "fallback", "fallback");
    row("parameter marker", "Pymt_MASCODE=?", "fallback", "fallback");
    row("empty", "", "fallback", "fallback");
    row("NOT and AND", "NOT Pymt_MASCODE='CASH' AND Pymt_ACTPAID>1", "one", "one");
    row("IS NOT DISTINCT FROM", "Pymt_MASCODE IS NOT DISTINCT FROM 'VISA'", "one", "one");
    row("STARTING WITH", "Pymt_MASCODE STARTING WITH 'VI'", "one", "one");
    row("IN list, BETWEEN, functions", "UPPER(Pymt_MASCODE) IN ('VISA','AMEX') AND Pymt_ACTPAID BETWEEN 0 AND 1e3",
        "one", "one");
    row("amount IS NULL", "Pymt_ACTPAID IS NULL", "one", "one");
    row("division by zero on the day's rows", "Pymt_ACTPAID/0>1", "fallback", "fallback");
    // Zero amounts on another day only; the NULL rows put one where the
    // category statement meets it without an index.
    row("division by zero elsewhere", "1/Pymt_ACTPAID>0", "one", "fallback");
    row("conversion error", "Pymt_MASCODE=5", "fallback", "fallback");
    row("literal that cannot convert", "Pymt_ACTPAID='abc'", "fallback", "fallback");
    row("date that cannot convert", "Pymt_CloseDate='31/12/2030'", "fallback", "fallback");
    // Every row NULL there: only an index lookup would convert the constant,
    // and the engine plans each statement as it would plan it alone.
    row("day-first date against an indexed NULL column", "Pymt_VoidDate='31/12/2030'", "one", "fallback");
    row("empty text against an indexed NULL integer", "Pymt_Shift=''", "one", "fallback");
    row("both, with the indexes",
        "Pymt_VoidDate='31/12/2030' AND Pymt_Shift='' PLAN (POS_PAYMENT INDEX (IDX_TEST_VOID_DATE))", "fallback",
        "fallback");
    row("fails in one category only", "Pymt_MASCODE='VISA'", "fallback", "fallback", "Pymt_MASCDE='AMEX'");
    row("fails on rows in one category only", "Pymt_MASCODE='VISA'", "fallback", "fallback", "100/(Pymt_ACTPAID-3)>0");
    // Values of the moment, the transaction or the connection keep to the statements.
    row("current date", "Pymt_CloseDate < CURRENT_DATE", "six", "six");
    // Each run has transactions of its own: only the path can be compared.
    row("parity of the transaction", "MOD(CURRENT_TRANSACTION, 2) = 0", "six", "six");
    row("connection", "CURRENT_CONNECTION > 0 AND Pymt_MASCODE='VISA'", "six", "six");
    row("timestamp", "Pymt_CloseDate < CURRENT_TIMESTAMP", "six", "six");
    row("'NOW'", "Pymt_CloseDate < 'NOW'", "six", "six");
    row("sequence", "GEN_ID(GEN_POS_PAYMENT_ID, 1) > 0", "six", "six");
}

void TestFastPaths::totals() {
    QFETCH(QByteArray, visa);
    QFETCH(QByteArray, amex);
    QFETCH(QString, path);
    QFETCH(QString, nullsPath);

    GetSalesInput in;
    in.salesDate = kMay1;
    in.store = "0000";
    for (std::size_t i = 0; i < kCategoryCount; ++i) in.filters[i] = paymentCategories()[i].defaultFilter();
    in.filters[1] = visa.toStdString();
    if (!amex.isEmpty()) in.filters[3] = amex.toStdString();
    in.ignoreDateFound = true;

    for (const Variant& v : sales_) {
        // In the database's dialect the request stands in; in another the six statements run.
        for (const int clientDialect : {v.dialect, 3}) {
            if (clientDialect != v.dialect && v.dialect == 3) continue;
            test::QuerySession s(v.db.location, {"SQLDialect=" + std::to_string(clientDialect)});
            const Entries plain = sixStatements(s.query, in);
            const Entries fast = getSales(s.query, in);
            if (!visa.contains("CURRENT_TRANSACTION"))
                QVERIFY2(fast == plain, qPrintable(QString("%1, client dialect %2").arg(v.name).arg(clientDialect)));
            if (clientDialect != v.dialect) QCOMPARE(pathTaken(), QStringLiteral("six"));
            if (QByteArray(v.name) == "index") QCOMPARE(pathTaken(), path);
            if (QByteArray(v.name) == "no index, nulls") QCOMPARE(pathTaken(), nullsPath);
            QVERIFY(!s.query.active());
        }
    }
    // A day without payments of the store: the category statements decide.
    in.salesDate = {2005, 5, 3};
    test::QuerySession s(sales_[0].db.location);
    QCOMPARE(getSales(s.query, in), sixStatements(s.query, in));
}

// An index on the amount makes the category statement convert 'abc' before
// it reads a row, so it fails; in the one statement the filter meets only
// NULL amounts and never converts it. The category's own statement decides.
void TestFastPaths::unmatchedCategoryAsksItsOwnStatement() {
    SchemaOptions options;
    const TestDatabase db = test::createTestDatabaseOrSkip(newPath(), options);
    test::runSql(db, "CREATE INDEX IDX_TEST_AMOUNT ON POS_PAYMENT (Pymt_ACTPAID)");
    test::insertPayments(db, {payment(nullptr, kMay1), payment(nullptr, kMay1, "VISA")});

    GetSalesInput in;
    in.salesDate = kMay1;
    in.store = "0000";
    for (std::size_t i = 0; i < kCategoryCount; ++i) in.filters[i] = paymentCategories()[i].defaultFilter();
    in.filters[1] = "Pymt_MASCODE='VISA' AND Pymt_ACTPAID='abc'";
    in.ignoreDateFound = true;

    test::QuerySession s(db.location);
    const Entries plain = sixStatements(s.query, in);
    const Entries fast = getSales(s.query, in);
    QCOMPARE(fast, plain);
    QCOMPARE(pathTaken(), QStringLiteral("fallback"));
}

// A stored function may keep state for its transaction: the statements,
// each in a transaction of its own, then run as they always ran.
void TestFastPaths::storedCodeKeepsToTheStatements() {
    const TestDatabase db = test::createTestDatabaseOrSkip(newPath(), {});
    test::insertPayments(db, {payment("1.00", kMay1), payment("2.00", kMay1, "VISA")});
    test::runSql(db,
                 "CREATE FUNCTION CALLS_SO_FAR RETURNS INTEGER AS DECLARE N INTEGER; BEGIN "
                 "N = COALESCE(CAST(RDB$GET_CONTEXT('USER_TRANSACTION', 'N') AS INTEGER), 0) + 1; "
                 "RDB$SET_CONTEXT('USER_TRANSACTION', 'N', N); RETURN N; END");
    GetSalesInput in;
    in.salesDate = kMay1;
    in.store = "0000";
    for (std::size_t i = 0; i < kCategoryCount; ++i) in.filters[i] = "CALLS_SO_FAR() = 1";
    in.ignoreDateFound = true;
    test::QuerySession s(db.location);
    const Entries plain = sixStatements(s.query, in);
    const Entries fast = getSales(s.query, in);
    QCOMPARE(fast, plain);
    QCOMPARE(pathTaken(), QStringLiteral("six"));
}

void TestFastPaths::listings_data() {
    QTest::addColumn<QString>("columns");  // S_MEMO's column and S_DATE's type; empty: as the schema makes them
    QTest::addColumn<int>("dialect");
    QTest::addColumn<bool>("headsRun");  // the memo heads gave the listing

    QTest::newRow("schema") << QString() << 3 << true;
    QTest::newRow("dialect 1") << QString() << 1 << true;
    QTest::newRow("no S_MEMO") << "S_DATE TIMESTAMP NOT NULL" << 3 << false;
    QTest::newRow("S_MEMO a VARCHAR") << "S_DATE TIMESTAMP NOT NULL, S_MEMO VARCHAR(2000)" << 3 << false;
    QTest::newRow("S_MEMO a binary blob") << "S_DATE TIMESTAMP NOT NULL, S_MEMO BLOB SUB_TYPE 0" << 3 << false;
    QTest::newRow("S_DATE a DATE") << "S_DATE DATE NOT NULL, S_MEMO BLOB SUB_TYPE TEXT" << 3 << false;
}

void TestFastPaths::listings() {
    QFETCH(QString, columns);
    QFETCH(int, dialect);
    QFETCH(bool, headsRun);

    SchemaOptions options;
    options.dialect = dialect;
    const TestDatabase db = test::createTestDatabaseOrSkip(newPath(), options);
    if (!columns.isEmpty()) {
        test::runSql(db, "DROP TABLE STK_PERIOD_CLOSE");
        test::runSql(db, "CREATE TABLE STK_PERIOD_CLOSE (S_STORE CHAR(4) NOT NULL, S_PERIOD CHAR(1) NOT NULL, " +
                             columns.toStdString() + ")");
    }
    const bool memo = columns.isEmpty() || columns.contains("S_MEMO");
    const std::size_t head = kMemoHeadLength;
    const std::string a(head, 'a');
    const std::vector<std::optional<std::string>> memos{
        "> START SEND 02/05/2005 09:05:07 AM\r\n> Transaction Date 1-May-2005\r\n",
        std::nullopt,
        "",
        "one line without the marker",
        "first line\r\nsecond line\r\n",
        a + "a>x>",                                                 // ">" past the head
        ">" + a + ">b",                                             // the second ">" past the head
        ">" + a.substr(1),                                          // exactly as long as the head
        ">" + a,                                                    // one byte longer
        ">" + a.substr(1) + ">z",                                   // the second ">" just inside what is read
        a + "\r\nx>y",                                              // CR as the head's last byte, LF after it
        "a\rb\rc",                                                  // CR alone
        ">a\nb\nc",                                                 // LF alone
        std::string("a\0>b>c", 6),                                  // a NUL
        std::string(">a\0b>", 5),                                   //
        ">" + std::string(1 << 20, 'x') + ">end",                   // 1 MB, piece 1 past the head
        "> START SEND 01/01/2005\r\n" + std::string(1 << 20, 'y'),  // 1 MB, piece 1 in the head
        "\xe9>\xfc\xdf>",                                           // bytes beyond ASCII
        "tie one>first>",                                           // two rows on one day
        "tie two>second>",
    };
    // A memo column of another kind takes only the short ones.
    const std::size_t count = columns.isEmpty() ? memos.size() : 5;
    int day = 1;
    for (std::size_t i = 0; i < count; ++i) {
        const bool tie = i + 1 == memos.size();
        if (!tie) ++day;
        test::insertJournalRow(db, {"0000", {{2005, 1 + day / 28, 1 + day % 28}}, "T", memo ? memos[i] : std::nullopt});
    }
    test::insertJournalRow(
        db, {"0001", {{2005, 5, 1}}, "T", memo ? std::optional<std::string>(">x>another store") : std::nullopt});

    const std::vector<std::string> plain = listing(db.location, test::kPlainListing);
    QVERIFY(g_diagnostics.join('\n').contains("converts or cuts memos"));
    const std::vector<std::string> fast = listing(db.location, {});
    QCOMPARE(fast, plain);
    QCOMPARE(g_diagnostics.join('\n').contains("through memo heads"), headsRun);
    if (headsRun) {
        QCOMPARE(fast.size(), count);
        // Only the memos whose head cannot give piece 1 were opened.
        QVERIFY2(g_diagnostics.join('\n').contains("rows through memo heads, 5 memos read whole"),
                 qPrintable(g_diagnostics.join('\n')));
    } else {
        QCOMPARE(fast.back(), std::string("box SQL_GetLog Retrv ERROR"));
    }
}

// A memo longer than the head fails the cast-whole statement midway; the
// rows are read again the guarded way without the list starting over,
// unless the rows changed in between.
void TestFastPaths::longMemoReadsAgainInPlace_data() {
    QTest::addColumn<QString>("between");  // what another connection does
    // After the event handling of this row; the first pass lists three rows
    // and has handled two when the fourth, the long memo, fails it.
    QTest::addColumn<int>("atRow");
    QTest::addColumn<int>("clears");  // times the list is emptied
    QTest::newRow("nothing") << QString() << 0 << 1;
    QTest::newRow("first row deleted") << "DELETE FROM STK_PERIOD_CLOSE WHERE S_DATE='2005-05-02'" << 1 << 2;
    QTest::newRow("earlier row added") << "INSERT INTO STK_PERIOD_CLOSE VALUES ('0000', '2005-05-01', 'T', '>new>')"
                                       << 1 << 2;
    QTest::newRow("later row added") << "INSERT INTO STK_PERIOD_CLOSE VALUES ('0000', '2005-05-09', 'T', '>late>')" << 1
                                     << 1;
    // While the second pass reads: it ends before the rows the first listed.
    QTest::newRow("listed rows deleted") << "DELETE FROM STK_PERIOD_CLOSE WHERE S_DATE>='2005-05-04'" << 3 << 2;
}

void TestFastPaths::longMemoReadsAgainInPlace() {
    QFETCH(QString, between);
    QFETCH(int, atRow);
    QFETCH(int, clears);
    // Through a server the client fetches rows ahead in batches: rows deleted
    // while the second pass reads are already on the client.
    if (test::testsRunOnServer() && QByteArray(QTest::currentDataTag()) == "listed rows deleted")
        QSKIP("the server's client has fetched these rows before they are deleted");
    const TestDatabase db = test::createTestDatabaseOrSkip(newPath(), {});
    const std::string a(kMemoHeadLength, 'a');
    const std::vector<std::string> memos{">one>", ">two>", ">three>", ">" + a + ">long", ">five>"};
    for (std::size_t i = 0; i < memos.size(); ++i)
        test::insertJournalRow(db, {"0000", {{2005, 5, int(2 + i)}}, "T", memos[i]});

    class Recorder final : public IListingView {
    public:
        std::vector<std::string> lines;
        int clears = 0, rows = 0, atRow = 0;
        std::function<void()> between;
        void clearList() override {
            ++clears;
            lines.clear();
        }
        void appendLine(const std::string& line) override { lines.push_back(line); }
        void processPendingEvents() override {
            if (++rows == atRow) between();
        }
        void plainBox(const std::string& text) override { lines.push_back("box " + text); }
    } view;
    view.atRow = atRow;
    view.between = [&] { test::runSql(db, between.toStdString()); };

    MemoHeadMemory memory;
    std::vector<JournalRowKey> keys;
    {
        test::QuerySession s(db.location);
        g_diagnostics.clear();
        retrv(
            s.query, "0000", {2005, 1, 1}, {2005, 12, 31}, view, kUs,
            [&](JournalRowKey key) {
                if (keys.size() >= view.lines.size()) keys.clear();  // the list started over
                keys.push_back(std::move(key));
            },
            &memory);
    }
    const QString said = g_diagnostics.join('\n');
    QVERIFY2(said.contains("a memo is longer than its head"), qPrintable(said));
    QVERIFY2(said.contains("through memo heads"), qPrintable(said));
    QCOMPARE(view.clears, clears);
    QVERIFY(memory.memoLongerThanHead);

    // The list ends as the rows are now, one key behind each line.
    const std::vector<std::string> plain = listing(db.location, test::kPlainListing);
    QCOMPARE(view.lines, plain);
    QCOMPARE(keys.size(), plain.size());
    for (std::size_t i = 0; i < keys.size(); ++i) QVERIFY(plain[i].ends_with("> " + keys[i].listedPiece));

    // Knowing, the next listing reads the guarded way at once.
    test::QuerySession s(db.location);
    test::ListRecorder again;
    g_diagnostics.clear();
    retrv(s.query, "0000", {2005, 1, 1}, {2005, 12, 31}, again, kUs, {}, &memory);
    QCOMPARE(again.lines, plain);
    QVERIFY(!g_diagnostics.join('\n').contains("longer than its head"));
}

QTEST_GUILESS_MAIN(TestFastPaths)
#include "test_fast_paths.moc"
