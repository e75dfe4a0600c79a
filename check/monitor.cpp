/*
 * Turns the unsent dates into the monitoring verdict. monitoredDays fixes the window of days that
 * ends yesterday, and monitorVerdict takes that window and the dates found in it, chooses the
 * state and writes the line with its performance data.
 */
#include "check/monitor.h"

#include "core/date_time.h"

namespace kelvora::check {

namespace {

// More dates make a line that monitoring systems cut.
constexpr std::size_t kNamedDays = 10;

std::string plural(std::size_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

DayRange monitoredDays(const IClock& clock, int days) {
    DayRange range;
    range.last = previousDay(clock.today());
    range.first = range.last;
    // With days 3 and today the 10th, last is the 9th and first the 7th; a days value of 1 or less
    // leaves first equal to last.
    for (int i = 1; i < days; ++i) range.first = previousDay(range.first);
    return range;
}

MonitorVerdict monitorVerdict(const CheckCommand& command, DayRange range, const std::vector<CalendarDate>& unsent) {
    const double count = static_cast<double>(unsent.size());
    MonitorVerdict verdict;
    // The critical range is tested first, so a count that alerts by both ranges is CRITICAL.
    verdict.state = command.critical.alerts(count)  ? MonitorState::Critical
                    : command.warning.alerts(count) ? MonitorState::Warning
                                                    : MonitorState::Ok;
    // The multi-day wording names command.days as the count, not a count taken from the range
    // itself.
    const std::string where = range.first == range.last
                                  ? "on " + isoDate(range.last)
                                  : "in the " + plural(static_cast<std::size_t>(command.days), "day") + " from " +
                                        isoDate(range.first) + " to " + isoDate(range.last);
    std::string text =
        unsent.empty() ? "no unsent day " + where : plural(unsent.size(), "unsent day") + " " + where + ":";
    for (std::size_t i = 0; i < unsent.size() && i < kNamedDays; ++i) text += (i ? ", " : " ") + isoDate(unsent[i]);
    // Past ten dates the rest are only counted: 13 unsent days name ten and add " and 3 more".
    if (unsent.size() > kNamedDays) text += " and " + std::to_string(unsent.size() - kNamedDays) + " more";
    // The performance data keeps the warning and critical ranges as their text was given, so W and
    // C show up the way the user typed them.
    verdict.line = monitorLine(verdict.state, text + " | unsent_days=" + std::to_string(unsent.size()) + ";" +
                                                  command.warning.text + ";" + command.critical.text + ";0");
    return verdict;
}

}  // namespace kelvora::check
