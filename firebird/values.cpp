/*
 * Converts between Firebird message values and the client's types. It covers names and kinds for
 * SQL type codes, exact decimal text for scaled integers, shortest text for floats, strict number
 * parsing, and date and time text. Dates and times are decoded and encoded through the master
 * interface's IUtil. Because scaledText is exact, the rows code parses its text whenever a scaled
 * integer must become a double.
 */
#include "firebird/values.h"

#include <algorithm>
#include <charconv>

#include "core/date_time.h"
#include "firebird/support.h"

namespace kelvora::firebird {

namespace {

Firebird::IUtil* util() { return master()->getUtilInterface(); }

// to_chars with no format gives the shortest text that reads back as the same value; 64 bytes hold
// any float or double.
template <class T>
std::string shortest(T value) {
    char buffer[64];
    const auto res = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, res.ptr);
}

std::string twoDigits(unsigned v) {
    std::string s = std::to_string(v);
    // Pads to two digits: 7 becomes "07", while 123 stays "123".
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

std::string typeName(unsigned type) {
    const char* name = "an unknown type";
    switch (type & ~1u) {  // the low bit only says NULL is allowed
        case SQL_TEXT: name = "CHAR"; break;
        case SQL_VARYING: name = "VARCHAR"; break;
        case SQL_SHORT: name = "SMALLINT"; break;
        case SQL_LONG: name = "INTEGER"; break;
        case SQL_INT64: name = "BIGINT"; break;
        case SQL_FLOAT: name = "FLOAT"; break;
        case SQL_DOUBLE: name = "DOUBLE PRECISION"; break;
        case SQL_D_FLOAT: name = "D_FLOAT"; break;
        case SQL_TIMESTAMP: name = "TIMESTAMP"; break;
        case SQL_TYPE_DATE: name = "DATE"; break;
        case SQL_TYPE_TIME: name = "TIME"; break;
        case SQL_BLOB: name = "BLOB"; break;
        case SQL_ARRAY: name = "ARRAY"; break;
        case SQL_QUAD: name = "QUAD"; break;
        case SQL_BOOLEAN: name = "BOOLEAN"; break;
        case SQL_NULL: name = "NULL"; break;
        // Firebird 4.0's codes, which the 3.0 headers do not name.
        case 32752: name = "INT128"; break;
        case 32760: name = "DECFLOAT(16)"; break;
        case 32762: name = "DECFLOAT(34)"; break;
        case 32754: name = "TIMESTAMP WITH TIME ZONE"; break;
        case 32756: name = "TIME WITH TIME ZONE"; break;
        case 32748: name = "TIMESTAMP WITH TIME ZONE (extended)"; break;
        case 32750: name = "TIME WITH TIME ZONE (extended)"; break;
        default: break;
    }
    // The raw code, with its low bit kept, follows in parentheses.
    return std::string(name) + " (" + std::to_string(type) + ")";
}

db::ColumnKind kindOf(unsigned type, int subType, int scale) {
    switch (type) {
        case SQL_TEXT: return db::ColumnKind::FixedText;
        case SQL_VARYING: return db::ColumnKind::VarText;
        // Subtype 1 marks a text blob; any other subtype is plain binary.
        case SQL_BLOB: return subType == 1 ? db::ColumnKind::TextBlob : db::ColumnKind::Blob;
        case SQL_SHORT:
        case SQL_LONG:
        // Any nonzero scale, negative or positive, makes the integer a FixedPoint.
        case SQL_INT64: return scale == 0 ? db::ColumnKind::Integer : db::ColumnKind::FixedPoint;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT: return db::ColumnKind::Float;
        case SQL_TIMESTAMP: return db::ColumnKind::Timestamp;
        case SQL_TYPE_DATE: return db::ColumnKind::Date;
        case SQL_TYPE_TIME: return db::ColumnKind::Time;
        case SQL_BOOLEAN: return db::ColumnKind::Boolean;
        default: return db::ColumnKind::Other;
    }
}

// Examples: (12345, -2) gives "123.45"; (5, -3) pads "5" to "0005" and then gives "0.005"; (-7, 2)
// gives "-700"; (0, 2) stays "0".
std::string scaledText(std::int64_t value, int scale) {
    char digits[32];
    // Work on the magnitude as unsigned so INT64_MIN has a positive counterpart.
    const bool negative = value < 0;
    const std::uint64_t magnitude =
        negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    const auto res = std::to_chars(digits, digits + sizeof digits, magnitude);
    std::string text(digits, res.ptr);
    if (scale > 0) {
        // Zero gets no trailing zeros, so it never reads as "000".
        if (magnitude != 0) text.append(static_cast<std::size_t>(scale), '0');
    } else if (scale < 0) {
        const auto places = static_cast<std::size_t>(-scale);
        // One extra zero is added so that at least one digit stays before the point.
        if (text.size() <= places) text.insert(0, places - text.size() + 1, '0');
        text.insert(text.size() - places, 1, '.');
    }
    if (negative) text.insert(0, 1, '-');
    return text;
}

double parseDouble(std::string_view text) {
    double value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars rejects a leading '+', so it is skipped here; "+1e3" gives 1000.
    if (first != last && *first == '+') ++first;
    const auto res = std::from_chars(first, last, value);
    // The text must be non-empty and read to its last character: "12 " and "" both throw.
    if (res.ec != std::errc() || res.ptr != last || first == last)
        throw db::DatabaseError("Cannot convert \"" + std::string(text) + "\" to a number");
    return value;
}

std::string shortestText(float value) { return shortest(value); }
std::string shortestText(double value) { return shortest(value); }

std::string dateText(const CalendarDate& d) {
    std::string year = std::to_string(d.year);
    // Years are padded to four digits: year 5 gives "0005".
    if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
    return year + "-" + twoDigits(static_cast<unsigned>(d.month)) + "-" + twoDigits(static_cast<unsigned>(d.day));
}

std::string timeText(int h, int m, int s, int fraction) {
    std::string t = twoDigits(static_cast<unsigned>(h)) + ":" + twoDigits(static_cast<unsigned>(m)) + ":" +
                    twoDigits(static_cast<unsigned>(s));
    if (fraction != 0) {
        std::string f = std::to_string(fraction);
        // The fraction is in ten-thousandths of a second and padded to four digits: 500 gives
        // ".0500"; a zero fraction is left out.
        t += "." + std::string(4 - std::min<std::size_t>(4, f.size()), '0') + f;
    }
    return t;
}

CalendarDate decodeDate(ISC_DATE date) {
    unsigned y = 0, m = 0, d = 0;
    util()->decodeDate(date, &y, &m, &d);
    return CalendarDate{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

ISC_DATE encodeDate(const CalendarDate& d) {
    return util()->encodeDate(static_cast<unsigned>(d.year), static_cast<unsigned>(d.month),
                              static_cast<unsigned>(d.day));
}

db::Timestamp decodeTimestamp(const ISC_TIMESTAMP& ts) {
    unsigned h = 0, m = 0, s = 0, f = 0;
    util()->decodeTime(ts.timestamp_time, &h, &m, &s, &f);
    return db::Timestamp{decodeDate(ts.timestamp_date), static_cast<int>(h), static_cast<int>(m), static_cast<int>(s),
                         static_cast<int>(f)};
}

// Years outside 1 to 9999 are rejected before the calendar check.
bool storableDate(const CalendarDate& d) { return d.year >= 1 && d.year <= 9999 && isValidDate(d); }

}  // namespace kelvora::firebird
