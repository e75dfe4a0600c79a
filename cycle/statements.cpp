#include "cycle/statements.h"

#include "sql/statement_text.h"
#include "sqlscan/named_parameters.h"
#include "statements/already_sent_query.h"
#include "statements/journal_insert.h"
#include "statements/journal_listing.h"
#include "statements/journal_row.h"
#include "statements/unsent_days.h"

namespace kelvora::cycle {

std::vector<CycleStatement> cycleStatements(const std::string& store, const CalendarDate& day) {
    std::vector<std::string> markers;
    return {
        {"already-sent query of GET Sales", statements::alreadySentQuery(store, day)},
        {"journal insert of SEND",
         sqlscan::translateNamedParameters(sql::joinStatementLines(statements::journalInsertLines()), markers), false},
        {"journal listing of RETRV", sql::joinStatementLines(statements::journalListingLines(store, day, day))},
        {"journal row of a RETRV line",
         sql::joinStatementLines(statements::journalRowLines({store, db::Timestamp{day}, {}, {}}))},
        {"listing of Unsent days", sql::joinStatementLines(statements::unsentDaysLines(store, day, day))},
    };
}

}  // namespace kelvora::cycle
