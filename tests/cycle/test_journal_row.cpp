// A RETRV line's journal row read again on its own, against real databases
// opened through the embedded engine: the row behind each line, rows that
// are gone or changed since the listing, failures, and that the read writes
// nothing.

#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <optional>

#include "cycle/journal_row.h"
#include "cycle/retrv.h"
#include "statements/journal_listing.h"
#include "statements/journal_row.h"
#include "tests/support/sales_test_db.h"
#include "tests/support/test_support.h"

using namespace kelvora;
using namespace kelvora::db;
using namespace kelvora::sql;
using namespace kelvora::statements;
using namespace kelvora::cycle;
using kelvora::test::TestDatabase;

namespace {

// Builds throwaway databases filled with period-close journal rows, lists May for one store
// through retrv, and reads each listed row again by the JournalRowKey that retrv hands to its
// callback. Lines records what the listing showed, and Shown records what journalRow passed to its
// view, so each check can compare listing lines, memos and message boxes side by side. Every
// database is a new numbered file under dir_, so a row changed or a table dropped in one test
// never reaches another. The tests cover the statement and caption built from a key, memo
// splitting, key-to-row matching under several connection settings, rows altered after listing,
// failures, and that the read leaves the table as it was.
constexpr CalendarDate kMay1{2005, 5, 1};
constexpr CalendarDate kMay31{2005, 5, 31};
const RegionalSettings kUs = RegionalSettings::englishUnitedStates();

// kMemoA and kMemoB go into rows with the same store, date and marker, so only their memos tell
// those rows apart when the keys are read back.
const std::string kMemoA =
    "> START SEND 02/05/2005 09:05:07 AM\r\n> Transaction Date 1-May-2005\r\n>&cashSales=1.00\r\n";
const std::string kMemoB =
    "> START SEND 02/05/2005 11:40:00 AM\r\n> Transaction Date 1-May-2005\r\n>&cashSales=2.00\r\n";
const std::string kOneLine = "one line without breaks";
// One header line followed by 1 << 20 = 1,048,576 bytes of 'x', so the memo is over 1 MB and must
// come back whole from the read.
const std::string kBig = "> START SEND 04/05/2005 08:00:00 AM\r\n" + std::string(1 << 20, 'x');

// Listing view used only to collect output: appendLine converts through Latin-1 so lines compare
// byte for byte, and processPendingEvents does nothing, so the listing runs straight through.
class Lines final : public IListingView {
public:
    QStringList lines;
    std::vector<std::string> boxes;
    void clearList() override { lines.clear(); }
    void appendLine(const std::string& line) override { lines << QString::fromLatin1(line); }
    void processPendingEvents() override {}
    void plainBox(const std::string& text) override { boxes.push_back(text); }
};

// Keeps memos and boxes apart, so a test can tell a found row (one memo, no box) from a missing
// one (no memo, one box).
class Shown final : public IJournalRowView {
public:
    std::vector<std::string> memos, boxes;
    void showMemo(const JournalRowKey&, const std::string& memo) override { memos.push_back(memo); }
    void plainBox(const std::string& text) override { boxes.push_back(text); }
};

// The keys RETRV recorded over May, with its lines.
std::vector<JournalRowKey> listMay(test::QuerySession& s, const char* store, Lines& lines) {
    std::vector<JournalRowKey> keys;
    // The callback runs in step with the listed lines, so keys[i] belongs to lines.lines[i];
    // everyLineReadsItsOwnRow relies on that pairing.
    retrv(s.query, store, kMay1, kMay31, lines, kUs, [&](JournalRowKey k) { keys.push_back(std::move(k)); });
    return keys;
}

}  // namespace

class TestJournalRow : public QObject {
    Q_OBJECT
private slots:
    void statementAndCaption();
    void memoLines_data();
    void memoLines();
    void everyLineReadsItsOwnRow_data();
    void everyLineReadsItsOwnRow();
    void rowGoneOrChanged_data();
    void rowGoneOrChanged();
    void failures();
    void readsInReadOnlyTransaction();

private:
    // Each call makes a new file row1.fdb, row2.fdb and so on; count_ is raised before use, so
    // numbering starts at 1.
    TestDatabase create(int dialect = 3) {
        demo::SchemaOptions options;
        options.dialect = dialect;
        return test::createTestDatabaseOrSkip(dir_.filePath(QStringLiteral("row%1.fdb").arg(++count_)).toStdString(),
                                              options);
    }
    // Two rows on 1 May, a NULL memo, a memo without breaks, a memo of 1 MB,
    // a time of day, a short store code, and rows never listed.
    TestDatabase createFilled(int dialect = 3) {
        TestDatabase db = create(dialect);
        const auto row = [&](const char* store, Timestamp date, const char* period, std::optional<std::string> memo) {
            test::insertJournalRow(db, {store, date, period, std::move(memo)});
        };
        // These three rows share store, date and marker 'T' and differ only in their memos, one of
        // which is NULL.
        row("0000", {kMay1}, "T", kMemoA);
        row("0000", {kMay1}, "T", kMemoB);
        row("0000", {kMay1}, "T", std::nullopt);
        row("0000", {{2005, 5, 2}}, "T", kOneLine);
        row("0000", {{2005, 5, 3}}, "T", kBig);
        // The fields give 2005-05-04 10:30:15 with 1234 as the fraction, the literal used in
        // rowGoneOrChanged's "another row of the store deleted" case.
        row("0000", {{2005, 5, 4}, 10, 30, 15, 1234}, "T", "> later that day\r\n");
        // Marker 'X' and store "0001" keep these two rows out of the "0000" listing, so that
        // listing holds six lines.
        row("0000", {kMay1}, "X", "> another marker\r\n");
        row("0001", {kMay1}, "T", kMemoA);
        row("00", {{2005, 5, 5}}, "T", "> short store\r\n");
        return db;
    }

    QTemporaryDir dir_;
    int count_ = 0;
};

void TestJournalRow::statementAndCaption() {
    // The store holds a quote and a trailing blank: the statement doubles the quote and keeps the
    // blank, while the caption drops it. The fraction 12 is written as four digits, giving .0012.
    const JournalRowKey key{"O'K ", {kMay1, 10, 30, 15, 12}, 7, ""};
    QCOMPARE(journalRowLines(key),
             (std::vector<std::string>{"Select S_STORE, S_DATE, S_PERIOD, S_MEMO From Stk_PERIOD_CLOSE",
                                       "Where S_PERIOD='T'", "And S_STORE='O''K '",
                                       "And S_DATE='2005-05-01 10:30:15.0012'"}));
    QCOMPARE(journalRowCaption(key, kUs), std::string("Store O'K, 01-May-2005"));
}

void TestJournalRow::memoLines_data() {
    QTest::addColumn<QByteArray>("memo");
    QTest::addColumn<QByteArrayList>("lines");
    // A CR LF pair ends a line, and the final pair adds no empty line: "> a\r\n> b\r\n" gives two
    // lines, not three.
    QTest::newRow("as SEND writes") << QByteArray("> a\r\n> b\r\n") << QByteArrayList{"> a", "> b"};
    QTest::newRow("no break") << QByteArray("one") << QByteArrayList{"one"};
    // An empty memo still gives one line, the empty string.
    QTest::newRow("empty") << QByteArray() << QByteArrayList{""};
    QTest::newRow("empty line inside") << QByteArray("a\r\n\r\nb") << QByteArrayList{"a", "", "b"};
    // Only the CR LF pair splits; a lone CR or LF stays inside the line.
    QTest::newRow("lone CR and LF stay") << QByteArray("a\rb\nc\r\n") << QByteArrayList{"a\rb\nc"};
}

void TestJournalRow::memoLines() {
    QFETCH(QByteArray, memo);
    QFETCH(QByteArrayList, lines);
    std::vector<std::string> expected;
    for (const QByteArray& l : lines) expected.push_back(l.toStdString());
    QCOMPARE(cycle::memoLines(memo.toStdString()), expected);
}

void TestJournalRow::everyLineReadsItsOwnRow_data() {
    QTest::addColumn<int>("dialect");
    QTest::addColumn<QStringList>("extraLines");
    QTest::newRow("dialect 3") << 3 << QStringList{};
    // Dialect 1 combined with the SQLDialect=1 connection line; the keys must find their rows
    // under either dialect.
    QTest::newRow("dialect 1, the built-in list's") << 1 << QStringList{"SQLDialect=1"};
    // With CHAR values trimmed on read, the key must still lead back to a row whose store column
    // is padded.
    QTest::newRow("commit retain, trimmed CHAR") << 3 << QStringList{"CommitRetain=True", "Trim Char=True"};
}

void TestJournalRow::everyLineReadsItsOwnRow() {
    QFETCH(int, dialect);
    QFETCH(QStringList, extraLines);
    const TestDatabase db = createFilled(dialect);
    std::vector<std::string> extra;
    for (const QString& l : extraLines) extra.push_back(l.toStdString());
    test::QuerySession s(db.location, extra);
    Lines lines;
    const std::vector<JournalRowKey> keys = listMay(s, "0000", lines);
    QVERIFY(lines.boxes.empty());
    QCOMPARE(keys.size(), std::size_t(lines.lines.size()));
    // Six rows: the three on 1 May plus 2, 3 and 4 May; marker 'X' and stores "0001" and "00" are
    // left out.
    QCOMPARE(keys.size(), std::size_t(6));

    // Each line's row gives that line again; the three rows of 1 May give
    // their three memos, each once.
    std::vector<std::string> memos;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // An empty optional means no row answered the key; the failure message names the listing
        // line concerned.
        const std::optional<std::string> memo = readJournalRowMemo(s.connection, keys[i]);
        QVERIFY2(memo, qPrintable(lines.lines[int(i)]));
        // The listing line is rebuilt from the key and the re-read memo; equality with the shown
        // line means the row read is the row listed.
        JournalRow row{keys[i].store, keys[i].date, *memo};
        QCOMPARE(QString::fromLatin1(listingLine(row, kUs)), lines.lines[int(i)]);
        memos.push_back(*memo);
    }
    // The three 1 May rows share a date, so their order among themselves is not checked; sorting
    // compares them as a set, and the NULL memo reads back as "".
    std::vector<std::string> firstDay(memos.begin(), memos.begin() + 3);
    std::sort(firstDay.begin(), firstDay.end());
    QCOMPARE(firstDay, (std::vector<std::string>{"", kMemoA, kMemoB}));
    QCOMPARE(memos[3], kOneLine);
    QCOMPARE(memos[4], kBig);
    QCOMPARE(memos[5], std::string("> later that day\r\n"));

    // A store code shorter than the column.
    const std::vector<JournalRowKey> short_ = listMay(s, "00", lines);
    QCOMPARE(short_.size(), std::size_t(1));
    QCOMPARE(readJournalRowMemo(s.connection, short_[0]), std::optional<std::string>("> short store\r\n"));
}

void TestJournalRow::rowGoneOrChanged_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("found");
    // The condition picks the 2 May row, which is keys[3] and holds kOneLine.
    const char* row = "WHERE S_STORE='0000' AND S_DATE='2005-05-02'";
    QTest::newRow("deleted") << QString("DELETE FROM STK_PERIOD_CLOSE %1").arg(row) << false;
    QTest::newRow("memo rewritten") << QString("UPDATE STK_PERIOD_CLOSE SET S_MEMO='other' %1").arg(row) << false;
    // Rewriting the memo with identical text still counts as changed, whereas setting the store to
    // its own value (the last case) keeps the row found.
    QTest::newRow("memo rewritten alike")
        << QString("UPDATE STK_PERIOD_CLOSE SET S_MEMO='%1' %2").arg(QString::fromStdString(kOneLine), row) << false;
    QTest::newRow("marker changed") << QString("UPDATE STK_PERIOD_CLOSE SET S_PERIOD='X' %1").arg(row) << false;
    QTest::newRow("moved to another day")
        << QString("UPDATE STK_PERIOD_CLOSE SET S_DATE='2005-05-06' %1").arg(row) << false;
    QTest::newRow("moved to another store")
        << QString("UPDATE STK_PERIOD_CLOSE SET S_STORE='0002' %1").arg(row) << false;
    // One second past midnight no longer equals the key's exact timestamp.
    QTest::newRow("a time of day added")
        << QString("UPDATE STK_PERIOD_CLOSE SET S_DATE='2005-05-02 00:00:01' %1").arg(row) << false;
    // Deleting a different row of the same store leaves the keyed row found: only that row
    // matters.
    QTest::newRow("another row of the store deleted")
        << "DELETE FROM STK_PERIOD_CLOSE WHERE S_STORE='0000' AND S_DATE='2005-05-04 10:30:15.1234'" << true;
    QTest::newRow("store rewritten unchanged")
        << QString("UPDATE STK_PERIOD_CLOSE SET S_STORE='0000' %1").arg(row) << true;
}

void TestJournalRow::rowGoneOrChanged() {
    QFETCH(QString, change);
    QFETCH(bool, found);
    const TestDatabase db = createFilled();
    test::QuerySession s(db.location);
    Lines lines;
    const std::vector<JournalRowKey> keys = listMay(s, "0000", lines);
    QCOMPARE(keys.size(), std::size_t(6));
    // keys[3] is the 2 May row, taken before the change is applied.
    const JournalRowKey& oneLine = keys[3];
    // The change is run on the database outside session s, which stays open from the listing to
    // the read.
    test::runSql(db, change.toStdString());
    Shown shown;
    journalRow(s.connection, oneLine, shown);
    if (found) {
        QCOMPARE(shown.memos, std::vector<std::string>{kOneLine});
        QVERIFY(shown.boxes.empty());
    } else {
        QVERIFY(shown.memos.empty());
        QCOMPARE(shown.boxes, std::vector<std::string>{std::string(kJournalRowGone)});
    }
}

void TestJournalRow::failures() {
    const TestDatabase db = createFilled();
    Lines lines;
    std::vector<JournalRowKey> keys;
    {
        test::QuerySession s(db.location);
        keys = listMay(s, "0000", lines);
    }
    QVERIFY(!keys.empty());

    // The table gone, the database gone: the same fixed message.
    test::runSql(db, "DROP TABLE STK_PERIOD_CLOSE");
    // The dropped-table database and a file that was never created must give the same result: no
    // memo and one kJournalRowError box.
    for (const std::string& location : {db.location, dir_.filePath("missing.fdb").toStdString()}) {
        test::QuerySession s(location);
        Shown shown;
        journalRow(s.connection, keys[0], shown);
        QVERIFY(shown.memos.empty());
        QCOMPARE(shown.boxes, std::vector<std::string>{std::string(kJournalRowError)});
    }
}

void TestJournalRow::readsInReadOnlyTransaction() {
    const TestDatabase db = createFilled();
    const auto before = test::readJournalRows(db);
    test::QuerySession s(db.location, {"CommitRetain=True"});
    // A statement that would write is refused by the read's transaction.
    const std::vector<std::string> writing{
        "EXECUTE BLOCK RETURNS (N INTEGER) AS BEGIN",
        "DELETE FROM STK_PERIOD_CLOSE; N = ROW_COUNT; SUSPEND; END",
    };
    try {
        s.connection.openReadOnlyQuery(writing);
        QFAIL("the read-only query wrote");
    } catch (const DatabaseError& e) {
        QVERIFY2(QByteArray(e.what()).contains("read-only"), e.what());
    }
    Lines lines;
    // The same session then reads every listed key successfully.
    for (const JournalRowKey& key : listMay(s, "0000", lines)) QVERIFY(readJournalRowMemo(s.connection, key));
    s.connection.close();
    // After the connection closes, the rows equal the snapshot taken at the start, so neither the
    // refused block nor the reads changed anything.
    QCOMPARE(test::readJournalRows(db), before);
}

QTEST_MAIN(TestJournalRow)
#include "test_journal_row.moc"
