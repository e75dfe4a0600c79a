/*
 * Writes all of GET Sales's statements in one call from a sales date, a store and the per-category
 * filters. The single-statement helpers call it and keep only the part they need, so every caller
 * gets the same text.
 */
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
    // Quoted once and shared by the already-sent query and every category query.
    const std::string date = quoteSql(dateText);
    const std::string quotedStore = quoteSql(store);
    GetSalesStatements s;
    // Dates in statements always carry "/".
    s.alreadySent = "Select * From Stk_Period_CLOSE Where S_Store=" + quotedStore + " And S_DATE=" + date +
                    " AND S_PERIOD=" + quoteSql(kMarker);
    for (std::size_t i = 0; i < kCategoryCount; ++i) {
        // Five lines per category; the filter's text follows AND unchanged.
        s.categoryTotals[i] = {
            "Select Sum(Pymt_ACTPAID) From POS_PAYMENT",
            "WHERE Pymt_CloseDate=" + date,
            "AND Pymt_Store=" + quotedStore,
            "AND Pymt_Status='NS'",
            "AND " + filters[i],
        };
        // The logged form is the same five lines joined with CR LF, then passed through trimText.
        s.categoryLogged[i] = trimText(joinStatementLines(s.categoryTotals[i]));
    }
    return s;
}

std::string alreadySentQuery(const std::string& store, const CalendarDate& salesDate) {
    // With empty filters only alreadySent is read; the category queries built from them are thrown
    // away.
    return getSalesStatements(salesDate, store, {}).alreadySent;
}

std::vector<std::string> totalQueryLines(const CalendarDate& salesDate, const std::string& store,
                                         const std::string& filter) {
    std::array<std::string, kCategoryCount> filters;
    filters.fill(filter);
    // Every category has the same filter, so category 0's lines are that filter's query; they are
    // moved out of the temporary result.
    return std::move(getSalesStatements(salesDate, store, filters).categoryTotals[0]);
}

}  // namespace kelvora::statements
