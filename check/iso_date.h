#pragma once
// Calendar dates as YYYY-MM-DD, the form monitoring systems and scripts read
// and write.

#include <optional>
#include <string>
#include <string_view>

#include "core/date_time.h"

namespace kelvora::check {

// "2026-12-09"
std::string isoDate(CalendarDate date);
// Exactly four, two and two digits with "-" between, and a day that exists;
// anything else gives nothing.
std::optional<CalendarDate> parseIsoDate(std::string_view text);

}  // namespace kelvora::check
