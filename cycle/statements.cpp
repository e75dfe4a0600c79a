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
    std::vector<std::string> markers;
    return {
        {"already-sent query of GET Sales", statements::alreadySentQuery(store, day)},
        {"journal insert of SEND",
         sqlscan::translateNamedParameters(joinStatementLines(statements::journalInsertLines()), markers), false},
        {"journal listing of RETRV", joinStatementLines(statements::journalListingLines(store, day, day))},
        {"journal row of a RETRV line",
         joinStatementLines(statements::journalRowLines({store, db::Timestamp{day}, {}, {}}))},
        {"listing of Unsent days", joinStatementLines(statements::unsentDaysLines(store, day, day))},
    };
}

}  // namespace kelvora::cycle
