/*
 * Lists each statement the daily cycle sends for one store and day, labelled by operation and
 * built by the same statements:: builders the operations use. Every entry is a query except the
 * journal insert, whose named parameters are translated here so its text is what the server
 * receives.
 */
#include "cycle/statements.h"

#include "sqlscan/named_parameters.h"
#include "statements/get_sales.h"
#include "statements/journal_insert.h"
#include "statements/journal_listing.h"
#include "statements/journal_row.h"
#include "statements/unsent_days.h"
#include "text/sql_text.h"

namespace kelvora::cycle {

std::vector<CycleStatement> cycleStatements(const std::string& store, const CalendarDate& day) {
    // Receives the marker names that translateNamedParameters collects; only the translated text
    // is kept.
    std::vector<std::string> markers;
    // The same day serves as both ends of every range the listings take.
    return {
        {"already-sent query of GET Sales", statements::alreadySentQuery(store, day)},
        {"journal insert of SEND",
         sqlscan::translateNamedParameters(joinStatementLines(statements::journalInsertLines()), markers), false},
        // RETRV sends the memo heads' listing first, and reads the plain one where it cannot serve.
        {"journal listing of RETRV with memo heads",
         joinStatementLines(statements::memoHeadListingLines(store, day, day, statements::HeadCast::Plain))},
        {"journal listing of RETRV with measured memo heads",
         joinStatementLines(statements::memoHeadListingLines(store, day, day, statements::HeadCast::Guarded))},
        {"journal listing of RETRV", joinStatementLines(statements::journalListingLines(store, day, day))},
        {"journal row of a RETRV line",
         joinStatementLines(statements::journalRowLines({store, db::Timestamp{day}, {}, {}}))},
        {"listing of Unsent days", joinStatementLines(statements::unsentDaysLines(store, day, day))},
    };
}

}  // namespace kelvora::cycle
