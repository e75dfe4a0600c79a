#include "bench/direct_db.h"

#include <vector>

#include "firebird/database_client.h"
#include "firebird/named_parameters.h"
#include "salesdb/journal_insert.h"
#include "salesdb/period_marker.h"
#include "sql/statement_text.h"

namespace kelvora::bench {

using salesdb::fb::BareKind;
using salesdb::fb::BareValue;

DirectDatabase::DirectDatabase(const std::string& location, bool server)
    : attachment_(location, {.user = "sysdba", .password = "orchardly", .server = server, .forcedWrites = -1}) {}

void DirectDatabase::insertJournalRow(const CalendarDate& salesDate, const std::string& memo,
                                      const std::string& store) {
    std::vector<std::string> names;
    const std::string sql =
        salesdb::translateNamedParameters(salesdb::joinStatementLines(salesdb::journalInsertLines()), names);
    std::vector<BareKind> kinds;
    std::vector<BareValue> values;
    for (const std::string& name : names) {
        BareValue v;
        if (name == "S_DATE") {
            kinds.push_back(BareKind::Timestamp);
            v.timestamp.date = salesDate;
        } else if (name == "S_MEMO") {
            kinds.push_back(BareKind::Memo);
            v.text = memo;
        } else {
            kinds.push_back(BareKind::Text);
            v.text = name == "S_STORE" ? store : std::string(salesdb::kPeriodMarker);
        }
        values.push_back(std::move(v));
    }
    bool sent = false;
    attachment_.runMany(sql, kinds, [&](std::vector<BareValue>& row) {
        if (sent) return false;
        row = values;
        return sent = true;
    });
}

}  // namespace kelvora::bench
