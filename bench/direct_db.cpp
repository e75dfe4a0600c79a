/*
 * Runs the program's statements on one attachment as the yardstick. Queries pass straight through;
 * the journal insert binds its named parameters by name.
 */
#include "bench/direct_db.h"

#include <vector>

#include "db/database_client.h"
#include "sqlscan/named_parameters.h"
#include "statements/journal_insert.h"
#include "statements/period_marker.h"
#include "text/sql_text.h"

namespace kelvora::bench {

using bare_db::BareKind;
using bare_db::BareValue;

DirectDatabase::DirectDatabase(const std::string& location, bool server)
    : attachment_(location, {.user = "sysdba", .password = "orchardly", .server = server, .forcedWrites = -1}) {}

void DirectDatabase::insertJournalRow(const CalendarDate& salesDate, const std::string& memo,
                                      const std::string& store) {
    std::vector<std::string> names;
    // Gives the statement with positional markers, plus the parameter names in order of
    // appearance; each name picks its kind and value below.
    const std::string sql =
        sqlscan::translateNamedParameters(joinStatementLines(statements::journalInsertLines()), names);
    std::vector<bare_db::BareKind> kinds;
    std::vector<bare_db::BareValue> values;
    for (const std::string& name : names) {
        bare_db::BareValue v;
        if (name == "S_DATE") {
            kinds.push_back(bare_db::BareKind::Timestamp);
            v.timestamp.date = salesDate;
        } else if (name == "S_MEMO") {
            kinds.push_back(bare_db::BareKind::Memo);
            v.text = memo;
        } else {
            kinds.push_back(bare_db::BareKind::Text);
            // Every parameter other than S_DATE, S_MEMO and S_STORE gets the period marker.
            v.text = name == "S_STORE" ? store : std::string(statements::kPeriodMarker);
        }
        values.push_back(std::move(v));
    }
    bool sent = false;
    // The callback supplies one row, then ends the batch on its second call.
    attachment_.runMany(sql, kinds, [&](std::vector<bare_db::BareValue>& row) {
        if (sent) return false;
        row = values;
        return sent = true;
    });
}

}  // namespace kelvora::bench
