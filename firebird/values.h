#pragma once
// Value conversions between Firebird's message buffers and the client's
// types: column kinds, exact decimal text of scaled integers, dates and times.

#include <firebird/Interface.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "db/database_client.h"

namespace kelvora::firebird {

inline constexpr unsigned kMaxSegment = 65535;  // the engine refuses larger segments
inline constexpr std::size_t kMaxVarchar = 32765;

db::ColumnKind kindOf(unsigned type, int subType, int scale);
// The type's name for the log, also for the codes of newer servers that this
// client reads none of: "INT128 (32752)".
std::string typeName(unsigned type);

template <class T>
T load(const unsigned char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// The exact decimal text of value * 10^scale.
std::string scaledText(std::int64_t value, int scale);
// Throws DatabaseError unless the whole text is a number.
double parseDouble(std::string_view text);
std::string shortestText(float value);
std::string shortestText(double value);

std::string dateText(const CalendarDate& d);
std::string timeText(int h, int m, int s, int fraction);
CalendarDate decodeDate(ISC_DATE date);
ISC_DATE encodeDate(const CalendarDate& d);
db::Timestamp decodeTimestamp(const ISC_TIMESTAMP& ts);
// A calendar date the engine can store: years 1 to 9999.
bool storableDate(const CalendarDate& d);

}  // namespace kelvora::firebird
