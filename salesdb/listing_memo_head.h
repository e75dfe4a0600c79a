#pragma once
// "RETRV" without a round trip per memo: the statement reads each memo's
// head with its row, and the memo itself is opened only when the head cannot
// give the piece the listing line shows.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "salesdb/journal_listing.h"
#include "salesdb/journal_row.h"

namespace kelvora::salesdb {

// How much of a memo comes with its row; one byte more is asked for, so a
// head shorter than that is the whole memo.
inline constexpr std::size_t kMemoHeadLength = 1024;

// The listing statement with, after the table's columns, the memo's head and
// the row's DB_KEY.
std::vector<std::string> memoHeadListingLines(const std::string& store, const CalendarDate& from,
                                              const CalendarDate& to);

// True when piece 1 of a memo cut at ">" is the same for every memo that
// begins with `head` as for `head` itself: a NUL or the break after piece 1
// stands in it.
bool headGivesPieceOne(std::string_view head);

// A listed row, with the way back to it in the table.
struct ListedJournalRow {
    JournalRow row;                    // memo: its head when that gives piece 1
    std::optional<std::string> dbKey;  // RDB$DB_KEY
};

// RETRV through the memo heads. Returns false, having listed nothing that
// stays, when the plain listing must run instead: the connection
// passes a character set or a blob limit, the journal's columns are not as
// expected, or the statement or a row fails while the connection stays up.
// A connection lost or not to be opened ends it as the listing's own
// failure does: its box, the lines read so far kept.
// `rowListed`, when given, learns the way back to each listed row.
bool runMemoHeadListing(SqlQuery& query, const std::string& store, const CalendarDate& from, const CalendarDate& to,
                        IJournalListingView& view, const RegionalSettings& regional,
                        const std::function<void(JournalRowKey)>& rowListed = {});

}  // namespace kelvora::salesdb
