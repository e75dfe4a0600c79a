// The fast GET Sales and RETRV when the server is lost (SIGKILL of a private
// server, tools/fbserver-private.sh) at the same moment as the statements
// they replace: the same fields, log entries, lines and boxes where the
// statements still had work to do, and nothing invented where the fast path
// had already read everything.

#include <QtTest>

#include <functional>

#include "cycle/get_sales.h"
#include "cycle/retrv.h"
#include "statements/journal_listing.h"
#include "tests/support/fast_path_runs.h"
#include "tests/support/private_server.h"
#include "tests/support/sales_test_db.h"

using namespace kelvora;
using namespace kelvora::db;
using namespace kelvora::sql;
using namespace kelvora::statements;
using namespace kelvora::cycle;

namespace {

constexpr CalendarDate kMay1{2005, 5, 1};
const RegionalSettings kUs = RegionalSettings::englishUnitedStates();

using Entries = std::vector<std::string>;

GetSalesInput input() {
    GetSalesInput in;
    in.salesDate = kMay1;
    in.store = "0000";
    in.ignoreDateFound = true;  // the journal holds the day
    for (std::size_t i = 0; i < kCategoryCount; ++i) in.filters[i] = paymentCategories()[i].defaultFilter();
    return in;
}

bool isStatement(const std::string& entry) { return entry.starts_with("Select Sum("); }

}  // namespace

class TestFastPathFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void getSalesLosesServer_data();
    void getSalesLosesServer();
    void retrvLosesServer_data();
    void retrvLosesServer();

private:
    // GET Sales, the server killed when the `killAt`-th category statement is logged.
    Entries getSales(bool fast, int killAt);
    std::vector<std::string> listing(bool fast, int killAfterRow);

    test::PrivateServer server_;
    test::TestDatabase db_;
};

void TestFastPathFaults::initTestCase() {
    test::requirePrivateServer(server_);
    QVERIFY(server_.start());
    db_ = test::createTestDatabase(server_.newLocation("FAST"));
    test::insertPayments(db_, {test::payment("1000.00", kMay1), test::payment("234.50", kMay1),
                               test::payment("99.99", kMay1, "VISA"), test::payment("3.00", kMay1, "AMEX")});
    for (int i = 0; i < 400; ++i)
        test::insertJournalRow(db_, {"0000",
                                     {{2005, 1 + i / 28 % 12, 1 + i % 28}},
                                     "T",
                                     "> START SEND row " + std::to_string(i) + "\r\n" + std::string(200, 'm')});
}

void TestFastPathFaults::init() {
    if (!server_.running()) QVERIFY(server_.start());
}

Entries TestFastPathFaults::getSales(bool fast, int killAt) {
    test::QuerySession s(db_.location);
    s.connection.open();  // the attachment the server then loses
    test::TotalsRecorder view;
    int statements = 0;
    view.onLog = [&](const std::string& entry) {
        if (isStatement(entry) && ++statements == killAt) server_.kill();
    };
    if (fast)
        test::runGetSalesCategories(s.query, input(), view, kUs);
    else
        test::runSixStatements(s.query, input(), view, kUs);
    return view.entries;
}

void TestFastPathFaults::getSalesLosesServer_data() {
    QTest::addColumn<int>("killAt");
    QTest::newRow("before the first statement runs") << 1;
    QTest::newRow("before the third") << 3;
}

void TestFastPathFaults::getSalesLosesServer() {
    QFETCH(int, killAt);
    const Entries plain = getSales(false, killAt);
    QVERIFY(server_.start());
    const Entries fast = getSales(true, killAt);
    const auto errors = std::count_if(
        plain.begin(), plain.end(), [](const std::string& e) { return e.starts_with("= KelvoraSQL Return Error - "); });
    QCOMPARE(errors, 6 - (killAt - 1));
    if (killAt == 1) {
        // Lost before anything was read: every category fails as it would.
        QCOMPARE(fast, plain);
    } else {
        // The one request had read the six sums before the loss: every
        // category keeps the total the server held, as its statement would
        // have shown it then; nothing fails.
        QCOMPARE(std::count_if(fast.begin(), fast.end(), isStatement), 6);
        for (const char* field :
             {"field 0 &cashSales=1234.50", "field 1 &creditCardVisa=99.99", "field 2 &creditCardMaster=0.00",
              "field 3 &creditCardAmex=3.00", "field 4 &creditCardOthers=0.00", "field 5 &others=0.00"})
            QVERIFY2(std::find(fast.begin(), fast.end(), field) != fast.end(), field);
        QCOMPARE(std::count_if(fast.begin(), fast.end(),
                               [](const std::string& e) { return e.starts_with("= KelvoraSQL Return Error - "); }),
                 0);
    }
}

std::vector<std::string> TestFastPathFaults::listing(bool fast, int killAfterRow) {
    test::QuerySession s(db_.location, fast ? std::vector<std::string>{} : test::kPlainListing);
    s.connection.open();
    test::ListRecorder view;
    int rows = 0;
    if (killAfterRow == 0) server_.kill();
    view.onEvents = [&] {
        if (++rows == killAfterRow) server_.kill();
    };
    retrv(s.query, "0000", {2005, 1, 1}, {2005, 12, 31}, view, kUs);
    return view.lines;
}

void TestFastPathFaults::retrvLosesServer_data() {
    QTest::addColumn<int>("killAfterRow");
    QTest::newRow("before the listing") << 0;
    QTest::newRow("after the first row") << 1;
}

void TestFastPathFaults::retrvLosesServer() {
    QFETCH(int, killAfterRow);
    const std::vector<std::string> whole = listing(true, -1);
    QCOMPARE(whole.size(), std::size_t(400));
    const std::vector<std::string> plain = listing(false, killAfterRow);
    QVERIFY(server_.start());
    const std::vector<std::string> fast = listing(true, killAfterRow);
    const std::string box = "box SQL_GetLog Retrv ERROR";
    QCOMPARE(plain.back(), box);
    if (killAfterRow == 0) {
        QCOMPARE(fast, plain);
        return;
    }
    // Both keep the lines read before the loss, and only those. The fast path
    // had more rows in hand, all of them when the client had fetched ahead
    // to the end: then it lists them all and nothing failed.
    QVERIFY(plain.size() >= 2);
    for (std::size_t i = 0; i + 1 < plain.size(); ++i) QCOMPARE(plain[i], whole[i]);
    if (fast.back() != box) {
        QCOMPARE(fast, whole);
    } else {
        QVERIFY(fast.size() >= plain.size());
        for (std::size_t i = 0; i + 1 < fast.size(); ++i) QCOMPARE(fast[i], whole[i]);
    }
}

QTEST_GUILESS_MAIN(TestFastPathFaults)
#include "test_fast_path_faults.moc"
