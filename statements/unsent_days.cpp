#include "statements/unsent_days.h"

#include "statements/period_marker.h"
#include "text/formats.h"
#include "text/sql_text.h"

namespace kelvora::statements {

std::vector<std::string> unsentDaysLines(const std::string& store, const CalendarDate& from, const CalendarDate& to) {
    const std::string quotedStore = quoteSql(store);
    // The journal test sits in HAVING, so it runs once a day, not once a
    // payment; it matches exactly what the already-sent query matches.
    return {
        "Select P.Pymt_CloseDate, Count(*) From POS_PAYMENT P",
        "Where P.Pymt_CloseDate>=" + quoteSql(sqlDateText(from)),
        "And P.Pymt_CloseDate<=" + quoteSql(sqlDateText(to)),
        "And P.Pymt_Store=" + quotedStore,
        "And P.Pymt_Status='NS'",
        "Group by P.Pymt_CloseDate",
        "Having Not Exists (Select * From Stk_Period_CLOSE Where S_Store=" + quotedStore +
            " And S_DATE=P.Pymt_CloseDate AND S_PERIOD=" + quoteSql(kPeriodMarker) + ")",
        "Order by P.Pymt_CloseDate",
    };
}

std::optional<UnsentDay> unsentDayOf(const db::IResultRows& rows) {
    const db::Timestamp closed = rows.asTimestamp(0);
    // GET Sales compares with midnight: a payment at another time of day is
    // no sale of that day.
    if (closed != db::Timestamp{closed.date}) return std::nullopt;
    return UnsentDay{closed.date, static_cast<std::int64_t>(rows.asDouble(1))};
}

}  // namespace kelvora::statements
