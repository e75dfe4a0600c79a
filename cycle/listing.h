#pragma once
// The log page's listings (RETRV and Unsent days): their view, their one way
// of running, and RETRV's line of a journal row.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date_time.h"
#include "db/database_client.h"
#include "sql/sql_query.h"
#include "text/regional_settings.h"

namespace kelvora::cycle {

// What the listing writes to.
class IListingView {
public:
    virtual ~IListingView() = default;
    virtual void clearList() = 0;
    virtual void appendLine(const std::string& line) = 0;
    virtual void processPendingEvents() = 0;
    virtual void plainBox(const std::string& text) = 0;
};

// What a listing is called in the diagnostics log and what it shows when it fails.
struct ListingRun {
    std::string_view name;   // "RETRV"
    std::string_view error;  // the fixed message of its box
    std::string_view lines;  // what it counts: "rows"
};

// The listings' one way of running: empties the list, opens `lines`, lets
// `bindColumns` check the result, then hands each row to `addRow` (true when
// it listed a line) and lets the window handle its pending events after every
// row. Any failure is logged with its cause and shows the run's error, the
// lines read so far kept; the statement is closed either way. Only reads;
// lets no failure escape.
void runListing(sql::SqlQuery& query, std::vector<std::string> lines, const ListingRun& run, IListingView& view,
                const std::function<void(const db::IResultRows&)>& bindColumns,
                const std::function<bool(db::IResultRows&)>& addRow);

// A journal row as RETRV lists it.
struct JournalRow {
    std::string store;
    db::Timestamp date;
    std::string memo;
};

// Store fitted to 10 with blanks, the date as "dd-MMM-yyyy", " > ", piece 1 of the memo cut at ">".
std::string listingLine(const JournalRow& row, const RegionalSettings& regional);
// The same line from the row's store and date and a piece 1 already cut
// (the row key keeps that piece too).
std::string listingLine(const std::string& store, const db::Timestamp& date, std::string_view pieceOne,
                        const RegionalSettings& regional);

inline constexpr std::string_view kListingError = "SQL_GetLog Retrv ERROR";

}  // namespace kelvora::cycle
