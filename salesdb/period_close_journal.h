#pragma once
// The period-close journal (table STK_PERIOD_CLOSE): the already-sent query,
// the journal insert and the listing shown by "RETRV".

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date_time.h"
#include "salesdb/database_client.h"
#include "salesdb/sql_query.h"
#include "text/regional_settings.h"

namespace kelvora::salesdb {

inline constexpr std::string_view kPeriodMarker = "T";

// One line; dates in statements always carry "/".
std::string alreadySentQuery(const std::string& store, const CalendarDate& salesDate);

// The two fixed lines of tblPeriodCLOSE_INSERT and its four parameters.
const std::vector<std::string>& journalInsertLines();
std::vector<ParamValue> journalInsertParams(const CalendarDate& salesDate, const std::string& memo,
                                            const std::string& store);

// The six lines of SQL_GetLog.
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

// What the listing writes to.
class IJournalListingView {
public:
    virtual ~IJournalListingView() = default;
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
void runListing(SqlQuery& query, std::vector<std::string> lines, const ListingRun& run, IJournalListingView& view,
                const std::function<void(const IResultRows&)>& bindColumns,
                const std::function<bool(IResultRows&)>& addRow);

inline constexpr std::string_view kListingError = "SQL_GetLog Retrv ERROR";

// "RETRV": empties the list, lists the store's rows of the range; any failure
// shows kListingError, the lines read so far kept. Lets no failure escape.
void runJournalListing(SqlQuery& SQL_GetLog, const std::string& store, const CalendarDate& from, const CalendarDate& to,
                       IJournalListingView& view, const RegionalSettings& regional);

}  // namespace kelvora::salesdb
