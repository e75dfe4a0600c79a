/*
 * Builds the RETRV lines of unsent days and fills the listing view through runListing, passing
 * each line with its date so that a chosen line leads back to its day.
 */
#include "cycle/unsent_days.h"

#include <optional>

#include "text/formats.h"
#include "text/pieces.h"

namespace kelvora::cycle {

std::string unsentDayLine(const std::string& store, const statements::UnsentDay& day,
                          const RegionalSettings& regional) {
    // With 1 payment the line ends "Not sent, 1 payment"; with 3 it ends "Not sent, 3 payments".
    return fitWidth(store, 10, ' ') + formatDate(kPatternListingDate, day.date, regional) + " > Not sent, " +
           std::to_string(day.payments) + (day.payments == 1 ? " payment" : " payments");
}

void unsentDays(sql::SqlQuery& query, const std::string& store, const CalendarDate& from, const CalendarDate& to,
                IUnsentDaysView& view, const RegionalSettings& regional) {
    runListing(
        query, statements::unsentDaysLines(store, from, to), {"Unsent days", kUnsentDaysError, "days"}, view,
        [](const db::IResultRows&) {},
        [&](db::IResultRows& rows) {
            const std::optional<statements::UnsentDay> day = statements::unsentDayOf(rows);
            // A row that unsentDayOf cannot read yields false to runListing, and nothing is
            // appended for it.
            if (!day) return false;
            view.appendDay(unsentDayLine(store, *day, regional), day->date);
            return true;
        });
}

}  // namespace kelvora::cycle
