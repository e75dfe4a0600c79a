/*
 * Lists period-close journal rows for a store and date range. It tries the memo-head listing
 * first, and otherwise runs the six-line query, checks the four columns by name and kind, then
 * writes one line per row and reports each row's key after its line. listingColumns fixes the
 * order of the four columns: store, date, period, memo.
 */
#include "salesdb/journal_listing.h"

#include "salesdb/listing_memo_head.h"
#include "salesdb/period_marker.h"
#include "text/formats.h"
#include "text/pieces.h"
#include "text/sql_text.h"

namespace kelvora::salesdb {

namespace {

const std::string kMarker(kPeriodMarker);

// Going through the function builds the table on first use, whatever order namespace-scope objects
// are set up in.
const auto& kListingColumns = listingColumns();

// Column positions of the four fields in the open result.
std::array<int, 4> bindListingColumns(const IResultRows& rows) {
    // Slots follow listingColumns: 0 store, 1 date, 2 period, 3 memo.
    std::array<int, 4> index{};
    for (std::size_t i = 0; i < kListingColumns.size(); ++i) {
        const auto& column = kListingColumns[i];
        index[i] = rows.columnIndex(column.name);
        if (index[i] < 0) {
            throw DatabaseError("field not found: " + std::string(column.name));
        }
        const ColumnKind kind = rows.columnKind(index[i]);
        // For date and memo both kinds are the same, so only one is accepted.
        if (kind != column.kind && kind != column.alsoAccepted) {
            throw DatabaseError("type mismatch for field " + std::string(column.name));
        }
    }
    return index;
}

}  // namespace

const std::array<ListingColumn, 4>& listingColumns() {
    static constexpr std::array<ListingColumn, 4> columns{{
        {"S_STORE", ColumnKind::FixedText, ColumnKind::VarText},
        {"S_DATE", ColumnKind::Timestamp, ColumnKind::Timestamp},
        {"S_PERIOD", ColumnKind::FixedText, ColumnKind::VarText},
        {"S_MEMO", ColumnKind::TextBlob, ColumnKind::TextBlob},
    }};
    return columns;
}

std::vector<std::string> journalListingLines(const std::string& store, const CalendarDate& from,
                                             const CalendarDate& to) {
    return {
        "Select * From Stk_PERIOD_CLOSE",           "Where S_PERIOD=" + quoteSql(kMarker),
        "And S_STORE=" + quoteSql(store),           "And S_DATE>=" + quoteSql(sqlDateText(from)),
        "And S_DATE<=" + quoteSql(sqlDateText(to)), "ORDER by S_DATE",
    };
}

std::string listingLine(const JournalRow& row, const RegionalSettings& regional) {
    // Piece 1 is the text between the first and second ">" or line break: "HEAD>Sold 4>x" gives
    // "Sold 4".
    return listingLine(row.store, row.date, splitItem(row.memo, ">", 1), regional);
}

std::string listingLine(const std::string& store, const Timestamp& date, std::string_view pieceOne,
                        const RegionalSettings& regional) {
    std::string line = fitWidth(store, 10, ' ');
    // The 16 covers the date and " > ".
    line.reserve(line.size() + 16 + pieceOne.size());
    appendDate(line, kPatternListingDate, date.date, regional);
    line += " > ";
    line += pieceOne;
    return line;
}

void runJournalListing(SqlQuery& query, const std::string& store, const CalendarDate& from, const CalendarDate& to,
                       IJournalListingView& view, const RegionalSettings& regional,
                       const std::function<void(JournalRowKey)>& rowListed, MemoHeadMemory* memory) {
    // When the memo-head listing has done the work it returns true, and the plain query is
    // skipped.
    if (runMemoHeadListing(query, store, from, to, view, regional, rowListed, memory)) return;
    std::array<int, 4> index{};
    runListing(
        query, journalListingLines(store, from, to), {"RETRV", kListingError, "rows"}, view,
        [&](const IResultRows& rows) { index = bindListingColumns(rows); },
        [&](IResultRows& rows) {
            JournalRow row;
            row.store = rows.asText(index[0]);
            row.date = rows.asTimestamp(index[1]);
            row.period = rows.asText(index[2]);
            row.memo = rows.asText(index[3]);
            std::string piece = splitItem(row.memo, ">", 1);
            view.appendLine(listingLine(row.store, row.date, piece, regional));
            // The store and piece are moved only after the line has been built from them.
            if (rowListed) rowListed({std::move(row.store), row.date, rows.blobId(index[3]), std::move(piece)});
            return true;
        });
}

}  // namespace kelvora::salesdb
