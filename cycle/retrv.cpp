/*
 * Lists a store's journal rows for a date range. It tries the memo-head listing first and runs the
 * plain listing only when that returns false. Both routes write to the same view and report each
 * row to rowListed.
 */
#include "cycle/retrv.h"

#include "statements/journal_listing.h"
#include "text/pieces.h"

namespace kelvora::cycle {

void retrv(sql::SqlQuery& query, const std::string& store, const CalendarDate& from, const CalendarDate& to,
           IListingView& view, const RegionalSettings& regional,
           const std::function<void(statements::JournalRowKey)>& rowListed, MemoHeadMemory* memory) {
    if (retrvMemoHeads(query, store, from, to, view, regional, rowListed, memory)) return;
    // bindColumns fills index before any row is read; index[2] is never used here.
    std::array<int, 4> index{};
    runListing(
        query, statements::journalListingLines(store, from, to), {"RETRV", kListingError, "rows"}, view,
        [&](const db::IResultRows& rows) { index = statements::bindListingColumns(rows); },
        [&](db::IResultRows& rows) {
            JournalRow row;
            row.store = rows.asText(index[0]);
            row.date = rows.asTimestamp(index[1]);
            row.memo = rows.asText(index[3]);
            std::string piece = splitItem(row.memo, ">", 1);
            view.appendLine(listingLine(row.store, row.date, piece, regional));
            // The callback runs after appendLine, so the line is already in the list. The key
            // carries the memo's blob id and the piece already cut, so the piece need not be cut
            // again.
            if (rowListed) rowListed({std::move(row.store), row.date, rows.blobId(index[3]), std::move(piece)});
            return true;
        });
}

}  // namespace kelvora::cycle
