#include "statements/get_sales.h"

#include "statements/period_marker.h"
#include "text/formats.h"
#include "text/sql_text.h"

namespace kelvora::statements {

namespace {

const std::string kMarker(kPeriodMarker);

}  // namespace

GetSalesStatements getSalesStatements(const CalendarDate& salesDate, const std::string& store,
                                      const std::array<std::string, kCategoryCount>& filters) {
    const std::string dateText = sqlDateText(salesDate);
    const std::string date = quoteSql(dateText);
    const std::string quotedStore = quoteSql(store);
    GetSalesStatements s;
    // Dates in statements always carry "/".
    s.alreadySent = "Select * From Stk_Period_CLOSE Where S_Store=" + quotedStore + " And S_DATE=" + date +
                    " AND S_PERIOD=" + quoteSql(kMarker);
    for (std::size_t i = 0; i < kCategoryCount; ++i) {
        s.categoryTotals[i] = {
            "Select Sum(Pymt_ACTPAID) From POS_PAYMENT",
            "WHERE Pymt_CloseDate=" + date,
            "AND Pymt_Store=" + quotedStore,
            "AND Pymt_Status='NS'",
            "AND " + filters[i],
        };
        s.categoryLogged[i] = trimText(joinStatementLines(s.categoryTotals[i]));
    }
    return s;
}

std::string alreadySentQuery(const std::string& store, const CalendarDate& salesDate) {
    return getSalesStatements(salesDate, store, {}).alreadySent;
}

std::vector<std::string> totalQueryLines(const CalendarDate& salesDate, const std::string& store,
                                         const std::string& filter) {
    std::array<std::string, kCategoryCount> filters;
    filters.fill(filter);
    return std::move(getSalesStatements(salesDate, store, filters).categoryTotals[0]);
}

std::vector<std::string> onePassTotalLines(const CalendarDate& salesDate, const std::string& store,
                                           const std::array<std::string, kCategoryCount>& filters) {
    const std::string date = "Pymt_CloseDate=" + quoteSql(sqlDateText(salesDate));
    const std::string storeIs = "Pymt_Store=" + quoteSql(store);
    // The rows the category statement sums, and those on which it still
    // evaluates its filter: where a condition is NULL rather than false. The
    // date comes first, so that a scan without an index drops another day's
    // row at its first test; then the store, with the date again, in pairs
    // an index on both can take, so that it reads only the store's rows.
    // On these rows each condition is true or NULL, exactly as a column
    // compared with itself is: the cheaper test stands in for it. Nor is any
    // ever false, so the filter meets every row, as it does after the
    // conditions in the category statement, and may come first.
    const std::string onTheseRows =
        "Pymt_CloseDate=Pymt_CloseDate AND Pymt_Store=Pymt_Store AND Pymt_Status=Pymt_Status";
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < filters.size(); ++i) {
        lines.push_back(std::string(i == 0 ? "Select " : "") + "Sum(Case When (");
        // On a line of its own, as in the category statement: a trailing
        // comment ends with it.
        lines.push_back(filters[i]);
        lines.push_back(") AND " + onTheseRows + " Then Pymt_ACTPAID End),");
    }
    lines.push_back("Count(Case When " + onTheseRows + " Then 1 End)");
    lines.emplace_back("From POS_PAYMENT");
    lines.push_back("WHERE (" + date + " OR Pymt_CloseDate IS NULL)");
    lines.push_back("AND ((" + date + " AND " + storeIs + ") OR (" + date + " AND Pymt_Store IS NULL)");
    lines.push_back("OR (Pymt_CloseDate IS NULL AND (" + storeIs + " OR Pymt_Store IS NULL)))");
    lines.emplace_back("AND (Pymt_Status='NS' OR Pymt_Status IS NULL)");
    return lines;
}

}  // namespace kelvora::statements
