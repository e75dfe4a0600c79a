#pragma once
// RETRV's fast stage: the listing without a round trip per memo: the statement reads each memo's
// head with its row, and the memo itself is opened only when the head cannot
// give the piece the listing line shows.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date_time.h"
#include "cycle/listing.h"
#include "sql/sql_query.h"
#include "statements/journal_row.h"
#include "text/regional_settings.h"

namespace kelvora::cycle {

// What one listing learnt of the journal for the next.
struct MemoHeadMemory {
    bool memoLongerThanHead = false;  // the plain cast failed on one
};

// True when piece 1 of a memo cut at ">" is the same for every memo that
// begins with `head` as for `head` itself: a NUL or the break after piece 1
// stands in it.
bool headGivesPieceOne(std::string_view head);

// RETRV through the memo heads, tried first. Returns false, having listed nothing that
// stays, when the plain listing must run instead: the connection
// passes a character set or a blob limit, the journal's columns are not as
// expected, or the statement or a row fails while the connection stays up.
// A connection lost or not to be opened ends it as the listing's own
// failure does: its box, the lines read so far kept.
// It casts whole first; a memo longer than the head makes it read the rows
// again the guarded way, listing only rows it did not list already, and
// `memory`, when given, keeps the next listing from casting whole.
// `rowListed`, when given, learns the way back to each listed row.
bool retrvMemoHeads(sql::SqlQuery& query, const std::string& store, const CalendarDate& from, const CalendarDate& to,
                    IListingView& view, const RegionalSettings& regional,
                    const std::function<void(statements::JournalRowKey)>& rowListed, MemoHeadMemory* memory);

}  // namespace kelvora::cycle
