// The daily cycle's rules on a real (embedded) database, without the window:
// what SEND records, one operation at a time, the list the connection opens
// with, and where a listed line leads.

#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <string>
#include <vector>

#include "cycle/connection.h"
#include "cycle/daily_cycle.h"
#include "settings/submission_record.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/recording_launcher.h"
#include "tests/support/sales_test_db.h"
#include "tests/support/test_support.h"

using namespace kelvora;

namespace {

// Passed as the regional settings to every cycle call in these tests.
const RegionalSettings kUs = RegionalSettings::englishUnitedStates();
// `init` puts payments on 1 and 2 May; 3 May has none.
const CalendarDate kMay1{2005, 5, 1};
const CalendarDate kMay2{2005, 5, 2};
const CalendarDate kMay3{2005, 5, 3};

// Records error boxes and counts writes to the date and parameter fields, so a test can prove that
// an operation left the view untouched.
class GetSalesView final : public cycle::IGetSalesView {
public:
    std::vector<std::string> boxes;
    int fieldsWritten = 0;
    void addToLog(const std::string&) override {}
    void errorBox(const std::string& text) override { boxes.push_back(text); }
    void setTransactionDateField(const std::string&) override { ++fieldsWritten; }
    void setParameterField(std::size_t, const std::string&) override { ++fieldsWritten; }
    void enableSend() override {}
};

// `ignoreDateFound` returns false, so SEND runs with its date check on.
class SendView final : public cycle::ISendView {
public:
    void addToLog(const std::string&) override {}
    void clearLog() override {}
    bool ignoreDateFound() const override { return false; }
    void disableSend() override {}
};

// `clearList` really empties `lines`, so a listing that ran would replace any preset line.
class ListView final : public cycle::IListingView {
public:
    std::vector<std::string> lines;
    void clearList() override { lines.clear(); }
    void appendLine(const std::string& line) override { lines.push_back(line); }
    void processPendingEvents() override {}
    void plainBox(const std::string&) override {}
};

// `memo` stays empty unless `showMemo` is called, which tells a shown row from none.
class RowView final : public cycle::IJournalRowView {
public:
    std::optional<std::string> memo;
    void showMemo(const cycle::JournalRowKey&, const std::string& text) override { memo = text; }
    void plainBox(const std::string&) override {}
};

// Every category gets its default filter, so only the day and the store vary between calls.
cycle::GetSalesInput getSalesInput(CalendarDate day, std::string store) {
    cycle::GetSalesInput in;
    in.salesDate = day;
    in.store = std::move(store);
    for (std::size_t i = 0; i < kCategoryCount; ++i) in.filters[i] = paymentCategories()[i].defaultFilter();
    return in;
}

}  // namespace

class TestDailyCycle : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void sendRecordsWhatGetSalesSummed_data();
    void sendRecordsWhatGetSalesSummed();
    void oneOperationAtATime();
    void openingParameterList_data();
    void openingParameterList();
    void connectOpensTheConnectList();
    void listedLinesLeadToTheirDayOrRow();

private:
    // `qFail` records the failure, but the cycle is still returned to the caller.
    std::unique_ptr<cycle::DailyCycle> newCycle() {
        auto cycle = std::make_unique<cycle::DailyCycle>(cycle::makeDatabaseClient(), cycle::builtInParameterList());
        if (!cycle->connect(db_.location)) QTest::qFail("the test database does not open", __FILE__, __LINE__);
        return cycle;
    }

    // A pointer, so each test function gets a new folder in `init` and `cleanup` can delete it
    // with `reset`.
    std::unique_ptr<QTemporaryDir> dir_;
    test::TestDatabase db_;
    test::FixedClock clock_;
    test::RecordingLauncher launcher_;
};

// Qt runs this before every test function, so each starts on a new database holding the same three
// payments.
void TestDailyCycle::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    if (!dir_->isValid()) test::skipAll("no temporary folder");
    db_ = test::createTestDatabaseOrSkip(dir_->filePath("sales.fdb").toStdString());
    test::insertPayments(db_, {test::payment("10.00", kMay1), test::payment("20.00", kMay2),
                               test::payment("5.00", kMay1, "CASH", "0001")});
}

// `QTemporaryDir` removes its folder, database file included, when it is destroyed.
void TestDailyCycle::cleanup() { dir_.reset(); }

void TestDailyCycle::sendRecordsWhatGetSalesSummed_data() {
    QTest::addColumn<bool>("getSalesFirst");
    QTest::addColumn<bool>("alreadySent");  // a journal row of the day stops GET Sales
    QTest::addColumn<QString>("journalled");

    // GET Sales summed 1 May for store 0000; SEND then finds 3 May and 0001 in the window.
    QTest::newRow("after GET Sales") << true << false << "0000 2005-05-01";
    // Without a GET Sales, SEND records the store and day of its own input.
    QTest::newRow("no GET Sales yet") << false << false << "0001 2005-05-03";
    // GET Sales refuses a day that already has a journal row, so SEND again falls back to its own
    // input.
    QTest::newRow("GET Sales refused") << true << true << "0001 2005-05-03";
}

void TestDailyCycle::sendRecordsWhatGetSalesSummed() {
    QFETCH(bool, getSalesFirst);
    QFETCH(bool, alreadySent);
    QFETCH(QString, journalled);
    // This row of 0000 on 1 May makes GET Sales answer `AlreadySent`. It is counted in `before`,
    // so SEND alone must add one row.
    if (alreadySent) test::insertJournalRow(db_, {"0000", {kMay1}, "T", std::string("> START SEND")});
    const std::size_t before = test::readJournalRows(db_).size();
    auto cycle = newCycle();
    if (getSalesFirst) {
        GetSalesView view;
        const auto outcome = cycle->getSales(cycle->enter(), getSalesInput(kMay1, "0000"), view, kUs, clock_);
        QCOMPARE(outcome, alreadySent ? cycle::GetSalesOutcome::AlreadySent : cycle::GetSalesOutcome::Completed);
    }
    cycle::SendInput input;
    input.salesDate = kMay3;
    input.store = "0001";
    SendView view;
    cycle->send(cycle->enter(), input, view, launcher_, kUs, clock_);
    cycle.reset();

    const auto rows = test::readJournalRows(db_);
    // SEND adds exactly one journal row.
    QCOMPARE(rows.size(), before + 1);
    bool found = false;
    for (const auto& row : rows) {
        // Builds "store yyyy-mm-dd" with month and day zero-padded to two digits; store 0000 on
        // {2005, 5, 1} gives "0000 2005-05-01".
        const QString key = QStringLiteral("%1 %2-%3-%4")
                                .arg(QString::fromStdString(row.store))
                                .arg(row.date.date.year)
                                .arg(row.date.date.month, 2, 10, QLatin1Char('0'))
                                .arg(row.date.date.day, 2, 10, QLatin1Char('0'));
        // The memo test skips the "> START SEND" row that the `alreadySent` case inserted itself.
        if (key == journalled && row.memo != std::optional<std::string>("> START SEND")) found = true;
    }
    QVERIFY2(found, qPrintable(journalled));
}

void TestDailyCycle::oneOperationAtATime() {
    auto cycle = newCycle();
    {
        // A `Turn` tests true when granted. While `first` is alive `running()` is true, and a
        // second `enter` gets an empty turn.
        const cycle::DailyCycle::Turn first = cycle->enter();
        QVERIFY(first);
        QVERIFY(cycle->running());
        const cycle::DailyCycle::Turn second = cycle->enter();
        QVERIFY(!second);
        // An operation without the turn does nothing at all.
        GetSalesView view;
        QCOMPARE(cycle->getSales(second, getSalesInput(kMay1, "0000"), view, kUs, clock_),
                 cycle::GetSalesOutcome::Failed);
        QCOMPARE(view.fieldsWritten, 0);
        QVERIFY(view.boxes.empty());
        ListView list;
        list.lines = {"kept"};
        // The preset "kept" line must survive: with an empty turn `unsentDays` never clears the
        // list.
        cycle->unsentDays(second, "0000", kMay1, kMay3, list, kUs);
        QCOMPARE(list.lines, std::vector<std::string>{"kept"});
    }
    // Leaving the block destroyed `first`, which ends the operation, so a new `enter` succeeds.
    QVERIFY(!cycle->running());
    QVERIFY(cycle->enter());
    cycle->close();
    QVERIFY(cycle->closing());
    QVERIFY(!cycle->enter());  // none runs once closing has begun
}

void TestDailyCycle::openingParameterList_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("builtIn");
    // Only an empty location opens with the built-in list. Any location, the server form included,
    // opens with the connect list built for it.
    QTest::newRow("no location") << QString() << true;
    QTest::newRow("a location") << QStringLiteral("/data/sales.fdb") << false;
    QTest::newRow("a server") << QStringLiteral("db:/data/sales.fdb") << false;
}

void TestDailyCycle::openingParameterList() {
    QFETCH(QString, location);
    QFETCH(bool, builtIn);
    const std::vector<std::string> builtInList = cycle::builtInParameterList();
    const std::vector<std::string> opened = cycle::openingParameterList(location.toStdString(), builtInList);
    QCOMPARE(opened, builtIn ? builtInList : cycle::connectParameterList(location.toStdString()));
}

// Built directly rather than through `newCycle`, so a failed `connect` can be observed.
void TestDailyCycle::connectOpensTheConnectList() {
    cycle::DailyCycle cycle(cycle::makeDatabaseClient(), cycle::builtInParameterList());
    QVERIFY(!cycle.connect(dir_->filePath("missing.fdb").toStdString()));
    // Even a failed connect switches the database line to the one from the connect list for the
    // missing file.
    QCOMPARE(cycle.connectDatabaseLine(),
             cycle::connectParameterList(dir_->filePath("missing.fdb").toStdString())[sql::kConnectDatabaseLine]);
    QVERIFY(cycle.connect(db_.location));
    QVERIFY(cycle.connection().connected());
    // A successful connect leaves the connection holding the whole connect list for that location.
    QCOMPARE(cycle.connection().parameterList(), cycle::connectParameterList(db_.location));
}

void TestDailyCycle::listedLinesLeadToTheirDayOrRow() {
    test::insertJournalRow(db_, {"0000", {kMay2}, "T", std::string("> START SEND 03/05/2005")});
    auto cycle = newCycle();

    ListView list;
    cycle->unsentDays(cycle->enter(), "0000", kMay1, kMay3, list, kUs);
    QCOMPARE(list.lines.size(), std::size_t(1));  // 2 May is journalled
    // A line from `unsentDays` leads to a day and to no journal row.
    QCOMPARE(cycle->unsentDayAt(0), std::optional<CalendarDate>(kMay1));
    QVERIFY(!cycle->journalRowAt(0));

    // A listing line index and whether `journalRowAt` should find a row there; -1 and 1 lie
    // outside the single line.
    struct Case {
        int line;
        bool leads;
    };
    // RETRV replaces the listing with the store's journal rows in range: here only the 2 May row.
    cycle->retrv(cycle->enter(), "0000", kMay1, kMay3, list, kUs);
    QCOMPARE(list.lines.size(), std::size_t(1));
    for (const Case c : {Case{-1, false}, Case{0, true}, Case{1, false}}) {
        QCOMPARE(bool(cycle->journalRowAt(c.line)), c.leads);
        QVERIFY(!cycle->unsentDayAt(c.line));  // RETRV's lines lead to no day
    }
    RowView row;
    cycle->journalRow(cycle->enter(), 0, row);
    QCOMPARE(row.memo, std::optional<std::string>("> START SEND 03/05/2005"));

    cycle->forgetListedLines();
    QVERIFY(!cycle->journalRowAt(0));
    RowView none;
    cycle->journalRow(cycle->enter(), 0, none);
    QVERIFY(!none.memo);
}

// A QCoreApplication is created, without any GUI.
QTEST_GUILESS_MAIN(TestDailyCycle)
#include "test_daily_cycle.moc"
