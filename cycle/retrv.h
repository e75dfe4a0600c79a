#pragma once
// RETRV: the period-close journal's rows of a store and date range, each
// listed line leading to its journal row.

#include <functional>
#include <string>

#include "core/date_time.h"
#include "cycle/listing.h"
#include "cycle/retrv_memo_heads.h"
#include "sql/sql_query.h"
#include "statements/journal_row.h"
#include "text/regional_settings.h"

namespace kelvora::cycle {

// Empties the list and lists the store's rows of the range: through the
// memo heads first, and the plain listing when they cannot; any failure
// shows kListingError, the lines read so far kept. Lets no failure escape.
// `rowListed`, when given, learns the row behind each line, after the line;
// `memory`, when given, carries what one RETRV learnt to the next.
void retrv(sql::SqlQuery& query, const std::string& store, const CalendarDate& from, const CalendarDate& to,
           IListingView& view, const RegionalSettings& regional,
           const std::function<void(statements::JournalRowKey)>& rowListed = {}, MemoHeadMemory* memory = nullptr);

}  // namespace kelvora::cycle
