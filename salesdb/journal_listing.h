#pragma once
// RETRV: the period-close journal's rows of a store and date range.

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date_time.h"
#include "firebird/database_client.h"
#include "salesdb/journal_row.h"
#include "salesdb/listing_runner.h"
#include "sql/sql_query.h"
#include "text/regional_settings.h"

namespace kelvora::salesdb {

struct MemoHeadMemory;

// The six lines of RETRV's listing.
std::vector<std::string> journalListingLines(const std::string& store, const CalendarDate& from,
                                             const CalendarDate& to);

struct JournalRow {
    std::string store;
    Timestamp date;
    std::string period;
    std::string memo;
};

// The listing reads its four columns through fixed field definitions; a
// column that is missing or delivered as another kind fails the listing.
// Text is text: the two text columns may be fixed or varying in length.
struct ListingColumn {
    std::string_view name;
    ColumnKind kind;
    ColumnKind alsoAccepted;
};
const std::array<ListingColumn, 4>& listingColumns();

// Store fitted to 10 with blanks, the date as "dd-MMM-yyyy", " > ", piece 1 of the memo cut at ">".
std::string listingLine(const JournalRow& row, const RegionalSettings& regional);
// The same line from the row's store and date and a piece 1 already cut
// (the row key keeps that piece too).
std::string listingLine(const std::string& store, const Timestamp& date, std::string_view pieceOne,
                        const RegionalSettings& regional);

inline constexpr std::string_view kListingError = "SQL_GetLog Retrv ERROR";

// "RETRV": empties the list, lists the store's rows of the range; any failure
// shows kListingError, the lines read so far kept. Lets no failure escape.
// `rowListed`, when given, learns the row behind each line, after the line.
void runJournalListing(SqlQuery& query, const std::string& store, const CalendarDate& from, const CalendarDate& to,
                       IJournalListingView& view, const RegionalSettings& regional,
                       const std::function<void(JournalRowKey)>& rowListed = {}, MemoHeadMemory* memory = nullptr);

}  // namespace kelvora::salesdb
