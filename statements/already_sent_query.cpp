/*
 * Builds the one-line query for the journal row of a store and sales date with the period marker,
 * each value quoted as SQL text.
 */
#include "statements/already_sent_query.h"

#include "statements/period_marker.h"
#include "text/formats.h"
#include "text/sql_text.h"

namespace kelvora::statements {

namespace {

const std::string kMarker(kPeriodMarker);

}  // namespace

std::string alreadySentQuery(const std::string& store, const CalendarDate& salesDate) {
    return "Select * From Stk_Period_CLOSE Where S_Store=" + quoteSql(store) +
           " And S_DATE=" + quoteSql(sqlDateText(salesDate)) + " AND S_PERIOD=" + quoteSql(kMarker);
}

}  // namespace kelvora::statements
