#include "salesdb/unsent_days.h"

#include "salesdb/period_marker.h"
#include "text/formats.h"
#include "text/pieces.h"
#include "text/sql_text.h"

namespace kelvora::salesdb {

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

std::optional<UnsentDay> unsentDayOf(const IResultRows& rows) {
    const Timestamp closed = rows.asTimestamp(0);
    // GET Sales compares with midnight: a payment at another time of day is
    // no sale of that day.
    if (closed != Timestamp{closed.date}) return std::nullopt;
    return UnsentDay{closed.date, static_cast<std::int64_t>(rows.asDouble(1))};
}

std::string unsentDayLine(const std::string& store, const UnsentDay& day, const RegionalSettings& regional) {
    return fitWidth(store, 10, ' ') + formatDate(kPatternListingDate, day.date, regional) + " > Not sent, " +
           std::to_string(day.payments) + (day.payments == 1 ? " payment" : " payments");
}

void runUnsentDays(SqlQuery& query, const std::string& store, const CalendarDate& from, const CalendarDate& to,
                   IUnsentDaysView& view, const RegionalSettings& regional) {
    runListing(
        query, unsentDaysLines(store, from, to), {"Unsent days", kUnsentDaysError, "days"}, view,
        [](const IResultRows&) {},
        [&](IResultRows& rows) {
            const std::optional<UnsentDay> day = unsentDayOf(rows);
            if (!day) return false;
            view.appendDay(unsentDayLine(store, *day, regional), day->date);
            return true;
        });
}

}  // namespace kelvora::salesdb
