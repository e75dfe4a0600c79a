#include "cycle/statements.h"

#include "firebird/named_parameters.h"
#include "salesdb/already_sent_query.h"
#include "salesdb/journal_insert.h"
#include "salesdb/journal_listing.h"
#include "salesdb/journal_row.h"
#include "salesdb/unsent_days.h"
#include "sql/statement_text.h"

namespace kelvora::cycle {

std::vector<CycleStatement> cycleStatements(const std::string& store, const CalendarDate& day) {
    using namespace salesdb;
    std::vector<std::string> markers;
    return {
        {"already-sent query of GET Sales", alreadySentQuery(store, day)},
        {"journal insert of SEND", translateNamedParameters(joinStatementLines(journalInsertLines()), markers), false},
        {"journal listing of RETRV", joinStatementLines(journalListingLines(store, day, day))},
        {"journal row of a RETRV line", joinStatementLines(journalRowLines({store, Timestamp{day}, {}, {}}))},
        {"listing of Unsent days", joinStatementLines(unsentDaysLines(store, day, day))},
    };
}

}  // namespace kelvora::cycle
