#pragma once
// kelvora-check --monitor: one line for monitoring systems, in the
// convention of their plugins,
//   KELVORA OK|WARNING|CRITICAL|UNKNOWN - text | unsent_days=n;W;C;0
// with exit code 0, 1, 2 or 3. The counting itself reads the database; this
// is what comes before and after it.

#include <string>
#include <vector>

#include "check/command_line.h"
#include "check/monitor_line.h"
#include "core/clock.h"
#include "core/date_time.h"

namespace kelvora::check {

struct DayRange {
    CalendarDate first;
    CalendarDate last;
};

// The `days` days that end yesterday, by the clock.
DayRange monitoredDays(const IClock& clock, int days);

// CRITICAL when the count alerts by the critical range, else WARNING when it
// alerts by the warning range, else OK; the text names the unsent days.
MonitorVerdict monitorVerdict(const CheckCommand& command, DayRange range, const std::vector<CalendarDate>& unsent);

}  // namespace kelvora::check
