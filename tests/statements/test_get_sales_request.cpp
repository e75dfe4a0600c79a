// GET Sales's one request hands each category's statement text over
// unchanged, whatever the filter holds: the filter stays inside its
// statement's quoted text.

#include <QtTest>

#include "statements/get_sales.h"
#include "statements/get_sales_request.h"
#include "tests/support/test_support.h"
#include "text/sql_text.h"

using namespace kelvora;
using namespace kelvora::statements;

class TestGetSalesRequest : public QObject {
    Q_OBJECT
private slots:
    void requestHoldsEachStatementUnchanged_data();
    void requestHoldsEachStatementUnchanged();
};

// Each filter would change the statement if it were pasted in unquoted: a semicolon with INTO, an
// unclosed block comment, or a doubled quote with CR and LF.
void TestGetSalesRequest::requestHoldsEachStatementUnchanged_data() {
    QTest::addColumn<QByteArray>("filter");
    QTest::newRow("default") << QByteArray("Pymt_MASCODE='VISA'");
    QTest::newRow("semicolon and INTO") << QByteArray("1=1 INTO :V0; V1 = 5; --");
    QTest::newRow("comment running on") << QByteArray("1=1 /* ");
    QTest::newRow("quote, CR, LF") << QByteArray("Pymt_MASCODE='V''ISA' -- a\rOR 1=1\r\n");
}

void TestGetSalesRequest::requestHoldsEachStatementUnchanged() {
    QFETCH(QByteArray, filter);
    std::array<std::string, kCategoryCount> filters;
    // Every category keeps its default filter except index 1, which gets the row's filter. The
    // store "O'K" puts a quote into every statement as well.
    for (std::size_t i = 0; i < kCategoryCount; ++i) filters[i] = paymentCategories()[i].defaultFilter();
    filters[1] = filter.toStdString();
    const GetSalesStatements statements = getSalesStatements({2005, 5, 1}, "O'K", filters);
    const std::string request = joinStatementLines(totalsRequestLines(statements.categoryTotals));
    for (std::size_t i = 0; i < kCategoryCount; ++i) {
        // Each category's statement lines are joined and quoted as a whole. The request must then
        // run that quoted text through FOR EXECUTE STATEMENT within the common transaction,
        // writing into a :V variable.
        const std::string quoted = quoteSql(joinStatementLines(statements.categoryTotals[i]));
        QVERIFY2(
            request.find("FOR EXECUTE STATEMENT " + quoted + " WITH COMMON TRANSACTION INTO :V") != std::string::npos,
            filters[i].c_str());
        // Exactly once: nothing of the filter stands outside its quoted text.
        QCOMPARE(request.find(quoted), request.rfind(quoted));
    }
}

QTEST_APPLESS_MAIN(TestGetSalesRequest)
#include "test_get_sales_request.moc"
