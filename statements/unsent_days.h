#pragma once
// Days of a range that have sales but no journal row: the days for which
// GET Sales would sum at least one payment and would not be refused.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "db/database_client.h"

namespace kelvora::statements {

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
std::optional<UnsentDay> unsentDayOf(const db::IResultRows& rows);

}  // namespace kelvora::statements
