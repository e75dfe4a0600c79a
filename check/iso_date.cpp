/*
 * Writes calendar dates as zero-padded YYYY-MM-DD and reads back only that exact ten-character
 * form with an existing date.
 */
#include "check/iso_date.h"

#include <cstdio>

namespace kelvora::check {

std::string isoDate(CalendarDate date) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

std::optional<CalendarDate> parseIsoDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    // A non-digit makes its part -1: for "2026-1a-09", the month is -1, which the checks below
    // must refuse.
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

}  // namespace kelvora::check
