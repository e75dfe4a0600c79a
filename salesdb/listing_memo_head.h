#pragma once
// "RETRV" without a round trip per memo: the statement reads each memo's
// head with its row, and the memo itself is opened only when the head cannot
// give the piece the listing line shows.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "salesdb/journal_listing.h"
#include "salesdb/journal_row.h"

namespace kelvora::salesdb {

// How much of a memo comes with its row; one byte more is asked for, so a
// head shorter than that is the whole memo.
inline constexpr std::size_t kMemoHeadLength = 1024;

// How the statement reads a memo's head: cast whole, which fails on a memo
// longer than the head, or measured first and cast as far as it goes.
enum class HeadCast { Plain, Guarded };

// The listing statement with the memo's head after the table's columns.
std::vector<std::string> memoHeadListingLines(const std::string& store, const CalendarDate& from,
                                              const CalendarDate& to, HeadCast cast);

// What one listing learnt of the journal for the next.
struct MemoHeadMemory {
    bool memoLongerThanHead = false;  // the plain cast failed on one
};

// True when piece 1 of a memo cut at ">" is the same for every memo that
// begins with `head` as for `head` itself: a NUL or the break after piece 1
// stands in it.
bool headGivesPieceOne(std::string_view head);

// RETRV through the memo heads. Returns false, having listed nothing that
// stays, when the plain listing must run instead: the connection
// passes a character set or a blob limit, the journal's columns are not as
// expected, or the statement or a row fails while the connection stays up.
// A connection lost or not to be opened ends it as the listing's own
// failure does: its box, the lines read so far kept.
// It casts whole first; a memo longer than the head makes it read the rows
// again the guarded way, listing only rows it did not list already, and
// `memory`, when given, keeps the next listing from casting whole.
// `rowListed`, when given, learns the way back to each listed row.
bool runMemoHeadListing(SqlQuery& query, const std::string& store, const CalendarDate& from, const CalendarDate& to,
                        IJournalListingView& view, const RegionalSettings& regional,
                        const std::function<void(JournalRowKey)>& rowListed = {}, MemoHeadMemory* memory = nullptr);

}  // namespace kelvora::salesdb
