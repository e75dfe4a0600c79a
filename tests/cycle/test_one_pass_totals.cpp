// Which filters the one-statement GET Sales takes: only those shown to be a
// self-contained condition; every doubt leaves the six statements.

#include <QtTest>

#include "cycle/get_sales_one_pass.h"
#include "statements/get_sales.h"
#include "tests/support/test_support.h"

using namespace kelvora;
using namespace kelvora::db;
using namespace kelvora::sql;
using namespace kelvora::statements;
using namespace kelvora::cycle;

// Checks filterNotSelfContained, which returns an empty string for a payment filter that the
// one-statement GET Sales may embed and otherwise returns a reason, and onePassTotalLines, which
// builds that statement. The accepted rows cover AND, NOT, parenthesised OR, IN, BETWEEN, known
// functions, and text inside strings, quoted names and comments that looks like structure but is
// not counted as such. The refused rows cover empty input, top-level OR, clauses that end or
// extend the WHERE, subqueries, aggregates, sequences, parameters, unknown functions, unclosed
// text, line breaks, NUL and non-ASCII bytes. The statement test checks that each filter stands
// alone on its own line between fixed wrapping lines.
class TestOnePassTotals : public QObject {
    Q_OBJECT
private slots:
    void classifier_data();
    void classifier();
    void statementHoldsEachFilterOnItsOwnLine();
};

void TestOnePassTotals::classifier_data() {
    QTest::addColumn<QByteArray>("filter");
    QTest::addColumn<bool>("selfContained");
    const auto row = [](const char* name, QByteArray filter, bool ok) { QTest::newRow(name) << filter << ok; };

    row("default", "Pymt_MASCODE='CASH'", true);
    row("AND and NOT", "NOT Pymt_MASCODE='CASH' AND Pymt_ACTPAID>1", true);
    row("OR inside parentheses", "(Pymt_MASCODE='CASH' OR Pymt_MASCODE='VISA')", true);
    row("IN list", "Pymt_MASCODE IN ('CASH', 'VISA')", true);
    row("BETWEEN", "Pymt_ACTPAID BETWEEN 1 AND 1e3", true);
    row("STARTING WITH", "Pymt_MASCODE STARTING WITH 'CA'", true);
    row("IS NOT DISTINCT FROM", "Pymt_MASCODE IS NOT DISTINCT FROM 'CASH'", true);
    // A parenthesis or OR inside a string literal is not counted, so these two rows are accepted.
    row("paren in a string", "Pymt_MASCODE=') OR (1=1'", true);
    row("doubled quote", "Pymt_MASCODE='O''R) OR (x'", true);
    // In a q-string, text up to the closing delimiter and quote is literal; with '!' as delimiter,
    // the inner quote in "a'b" does not end it.
    row("q-string", "Pymt_MASCODE=q'{CA) OR (SH}'", true);
    row("q-string, same delimiter", "Pymt_MASCODE=Q'!a'b!'", true);
    row("quoted name", "\"PYMT_MASCODE\"='CASH'", true);
    // Accepted because the statement puts each filter on a line of its own, as
    // statementHoldsEachFilterOnItsOwnLine checks.
    row("trailing line comment", "Pymt_MASCODE='CASH' -- OR 1=1", true);
    row("block comment", "Pymt_MASCODE='CASH' /* ) OR ( */", true);
    row("known functions", "UPPER(TRIM(Pymt_MASCODE))='CASH' AND CAST(Pymt_ACTPAID AS VARCHAR(20)) <> ''", true);
    row("substring from for", "SUBSTRING(Pymt_MASCODE FROM 1 FOR 2)='CA'", true);
    row("trailing blanks", "Pymt_MASCODE='CASH'   ", true);
    row("division", "Pymt_ACTPAID/0>1", true);  // fails on rows only: the statement decides

    // Empty text, blanks or a lone comment leave no condition, so each is refused.
    row("empty", "", false);
    row("blanks", "   ", false);
    row("comment only", "/* nothing */", false);
    // OR outside parentheses is refused whatever its case.
    row("top-level OR", "Pymt_MASCODE='CASH' OR Pymt_ID>7", false);
    row("or in lower case", "Pymt_MASCODE='CASH' or Pymt_ID>7", false);
    // The text closes a parenthesis it never opened.
    row("wrapped OR", "1=1) OR (Pymt_ID>7", false);
    row("unbalanced open", "(Pymt_MASCODE='CASH'", false);
    row("ORDER BY", "Pymt_MASCODE='CASH' ORDER BY 1", false);
    row("GROUP BY", "Pymt_MASCODE='CASH' GROUP BY Pymt_Store", false);
    row("HAVING", "1=1 HAVING COUNT(*)>0", false);
    row("UNION", "Pymt_MASCODE='CASH' UNION SELECT 1 FROM RDB$DATABASE", false);
    row("PLAN", "Pymt_MASCODE='CASH' PLAN (POS_PAYMENT NATURAL)", false);
    row("ROWS", "Pymt_MASCODE='CASH' ROWS 1", false);
    row("FETCH", "Pymt_MASCODE='CASH' FETCH FIRST 1 ROW ONLY", false);
    row("OFFSET", "Pymt_MASCODE='CASH' OFFSET 1 ROWS", false);
    row("FOR UPDATE", "Pymt_MASCODE='CASH' FOR UPDATE", false);
    row("WITH LOCK", "Pymt_MASCODE='CASH' WITH LOCK", false);
    // IS TRUE after a comparison is refused even though the comparison before it is accepted.
    row("IS TRUE", "Pymt_MASCODE='CASH' IS TRUE", false);
    row("semicolon", "Pymt_MASCODE='CASH'; DELETE FROM POS_PAYMENT", false);
    row("subquery", "Pymt_ID IN (SELECT Pymt_ID FROM POS_PAYMENT)", false);
    row("EXISTS", "EXISTS (SELECT 1 FROM RDB$DATABASE)", false);
    row("aggregate", "SUM(Pymt_ACTPAID)>0", false);
    row("window", "ROW_NUMBER() OVER () = 1", false);
    row("sequence", "GEN_ID(GEN_POS_PAYMENT_ID, 1) > 0", false);
    row("next value", "(NEXT VALUE FOR GEN_POS_PAYMENT_ID) > 0", false);
    row("unknown function", "MY_UDF(Pymt_ACTPAID) > 0", false);
    // A quoted name used as a call is refused, while the plain UPPER at the "known functions" row
    // is accepted.
    row("call through a quoted name", "\"UPPER\"(Pymt_MASCODE)='CASH'", false);
    row("parameter", "Pymt_MASCODE=?", false);
    row("named parameter", "Pymt_MASCODE=:code", false);
    row("unclosed string", "Pymt_MASCODE='CASH", false);
    row("unclosed q-string", "Pymt_MASCODE=q'{CASH'", false);
    row("unclosed quoted name", "\"Pymt_MASCODE='CASH'", false);
    row("unclosed comment", "Pymt_MASCODE='CASH' /* OR", false);
    // Unlike the trailing line comment, a line break inside the filter is refused.
    row("line break", "Pymt_MASCODE='CASH'\r\nOR 1=1", false);
    // The explicit length 27 keeps the NUL and the text after it in the filter.
    row("NUL", QByteArray("Pymt_MASCODE='CASH'\0 OR 1=1", 27), false);
    row("non-ASCII outside a string", "Pymt_MASCODE='CASH' AND \xe9=1", false);
}

void TestOnePassTotals::classifier() {
    QFETCH(QByteArray, filter);
    QFETCH(bool, selfContained);
    // An empty reason means accepted; otherwise the reason is printed as the failure message.
    const std::string why = filterNotSelfContained(std::string_view(filter.constData(), std::size_t(filter.size())));
    QVERIFY2(why.empty() == selfContained, why.c_str());
}

void TestOnePassTotals::statementHoldsEachFilterOnItsOwnLine() {
    std::array<std::string, kCategoryCount> filters;
    // Every filter ends in a line comment, which would swallow any statement text placed after it
    // on the same line.
    for (std::size_t i = 0; i < filters.size(); ++i) filters[i] = "F" + std::to_string(i) + " -- note";
    const auto lines = onePassTotalLines({2005, 5, 1}, "O'K", filters);
    for (std::size_t i = 0; i < filters.size(); ++i) {
        QCOMPARE(lines[3 * i + 1], filters[i]);
        QVERIFY(lines[3 * i].ends_with("Sum(Case When ("));
        QVERIFY(lines[3 * i + 2].starts_with(") AND "));
    }
    // The last four lines are the WHERE clause: the date is written 05/01/2005 and the store's
    // quote is doubled to 'O''K'.
    const std::vector<std::string> where(lines.end() - 4, lines.end());
    const std::vector<std::string> expected{
        "WHERE (Pymt_CloseDate='05/01/2005' OR Pymt_CloseDate IS NULL)",
        "AND ((Pymt_CloseDate='05/01/2005' AND Pymt_Store='O''K') OR (Pymt_CloseDate='05/01/2005' AND Pymt_Store "
        "IS NULL)",
        "OR (Pymt_CloseDate IS NULL AND (Pymt_Store='O''K' OR Pymt_Store IS NULL)))",
        "AND (Pymt_Status='NS' OR Pymt_Status IS NULL)",
    };
    QCOMPARE(where, expected);
}

QTEST_GUILESS_MAIN(TestOnePassTotals)
#include "test_one_pass_totals.moc"
