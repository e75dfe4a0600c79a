#pragma once
// The one way the log page's listings run (RETRV and Unsent days).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "firebird/database_client.h"
#include "sql/sql_query.h"

namespace kelvora::salesdb {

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

}  // namespace kelvora::salesdb
