#pragma once
// Unsent days: the days of a range that have sales but no journal row, the
// days for which GET Sales would sum at least one payment and would not be
// refused; each listed line leads back to its day.

#include <string>
#include <string_view>

#include "core/date_time.h"
#include "cycle/listing.h"
#include "sql/sql_query.h"
#include "statements/unsent_days.h"
#include "text/regional_settings.h"

namespace kelvora::cycle {

// The RETRV line's layout: store fitted to 10, the date as "dd-MMM-yyyy",
// " > ", then "Not sent, N payments" ("1 payment").
std::string unsentDayLine(const std::string& store, const statements::UnsentDay& day, const RegionalSettings& regional);

// The listing's view, told the day behind each line.
class IUnsentDaysView : public IListingView {
public:
    virtual void appendDay(const std::string& line, const CalendarDate& day) = 0;
};

inline constexpr std::string_view kUnsentDaysError = "Unsent days ERROR";

// Empties the list, lists the range's unsent days in date order, handling
// pending events after each row read; any failure shows kUnsentDaysError,
// the lines read so far kept. Only reads; lets no failure escape.
void unsentDays(sql::SqlQuery& query, const std::string& store, const CalendarDate& from, const CalendarDate& to,
                IUnsentDaysView& view, const RegionalSettings& regional);

}  // namespace kelvora::cycle
