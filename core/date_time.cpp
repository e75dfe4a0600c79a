#include "core/date_time.h"

#include <chrono>
#include <cstdio>

namespace kelvora {

namespace {
std::chrono::year_month_day toChrono(CalendarDate date) {
    return std::chrono::year{date.year} / std::chrono::month{static_cast<unsigned>(date.month)} /
           std::chrono::day{static_cast<unsigned>(date.day)};
}
}  // namespace

bool isValidDate(CalendarDate date) {
    // Range checks first: chrono's year, month and day wrap values outside their range.
    return date.year >= -32767 && date.year <= 32767 && date.month >= 1 && date.month <= 12 && date.day >= 1 &&
           date.day <= 31 && toChrono(date).ok();
}

CalendarDate previousDay(CalendarDate date) {
    // Only a real date has a day before it; anything else comes back unchanged.
    if (!isValidDate(date) || (date.year == -32767 && date.month == 1 && date.day == 1)) {
        return date;
    }
    const std::chrono::year_month_day before{std::chrono::sys_days{toChrono(date)} - std::chrono::days{1}};
    return {static_cast<int>(before.year()), static_cast<int>(static_cast<unsigned>(before.month())),
            static_cast<int>(static_cast<unsigned>(before.day()))};
}

std::string isoDate(CalendarDate date) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

std::optional<CalendarDate> parseIsoDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto number = [&](std::size_t from, std::size_t count) {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const CalendarDate date{number(0, 4), number(5, 2), number(8, 2)};
    // Year 0 is no year of the calendar the database keeps.
    if (date.year < 1 || !isValidDate(date)) return std::nullopt;
    return date;
}

}  // namespace kelvora
