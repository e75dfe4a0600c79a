#pragma once
// Days of a range that have sales but no journal row: the days for which
// GET Sales would sum at least one payment and would not be refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date_time.h"
#include "salesdb/listing_runner.h"
#include "sql/sql_query.h"
#include "text/regional_settings.h"

namespace kelvora::salesdb {

struct UnsentDay {
    CalendarDate date;
    std::int64_t payments = 0;  // the store's "NS" payments of that day
};

// One statement for the whole range: the store's "NS" payments grouped by
// Pymt_CloseDate, groups with a journal row of marker "T" left out. Groups
// at another time of day than midnight come back too; the caller drops them,
// as GET Sales never sums them.
std::vector<std::string> unsentDaysLines(const std::string& store, const CalendarDate& from, const CalendarDate& to);

// The day a row of that statement stands for; nothing for payments at
// another time of day than midnight, which GET Sales never sums.
std::optional<UnsentDay> unsentDayOf(const IResultRows& rows);

// The RETRV line's layout: store fitted to 10, the date as "dd-MMM-yyyy",
// " > ", then "Not sent, N payments" ("1 payment").
std::string unsentDayLine(const std::string& store, const UnsentDay& day, const RegionalSettings& regional);

// The listing's view, told the day behind each line.
class IUnsentDaysView : public IJournalListingView {
public:
    virtual void appendDay(const std::string& line, const CalendarDate& day) = 0;
};

inline constexpr std::string_view kUnsentDaysError = "Unsent days ERROR";

// "Unsent days": empties the list, lists the range's unsent days in date
// order, handling pending events after each row read; any failure shows
// kUnsentDaysError, the lines read so far kept. Only reads; lets no failure escape.
void runUnsentDays(SqlQuery& query, const std::string& store, const CalendarDate& from, const CalendarDate& to,
                   IUnsentDaysView& view, const RegionalSettings& regional);

}  // namespace kelvora::salesdb
