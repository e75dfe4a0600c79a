#pragma once
// The daily cycle: GET Sales, SEND, RETRV, Unsent days and the journal row
// on the program's one connection, with the rules that hold between them;
// each operation has its own file. The window wires
// its components to it; kelvora-check opens the database by the same rules.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/date_time.h"
#include "cycle/connection.h"
#include "cycle/get_sales.h"
#include "cycle/journal_row.h"
#include "cycle/listing.h"
#include "cycle/retrv_memo_heads.h"
#include "cycle/send.h"
#include "db/database_client.h"
#include "sql/sql_connection.h"
#include "sql/sql_query.h"
#include "statements/journal_row.h"
#include "submit/browser_launcher.h"
#include "text/regional_settings.h"

namespace kelvora {
class ProfileFile;
}

namespace kelvora::cycle {

class DailyCycle {
public:
    // Takes the list the connection is created with; opens nothing yet.
    DailyCycle(std::unique_ptr<db::IDatabaseClient> client, std::vector<std::string> builtInList);
    ~DailyCycle();  // closes the results still open and the connection
    DailyCycle(const DailyCycle&) = delete;
    DailyCycle& operator=(const DailyCycle&) = delete;

    sql::SqlConnection& connection() { return connection_; }

    // Opens with the list the connection holds; a failure leaves it closed:
    // every statement opens it on demand.
    void openQuietly() noexcept;
    // The connect operation: closes an open connection, then opens with the
    // connect operation's list for `location` and `login`. False when that
    // fails (the cause is in the diagnostics log).
    bool connect(const std::string& location, const sql::DatabaseLogin& login = {});
    // The database line of the list the connection holds, as the connect error shows it.
    const std::string& connectDatabaseLine() const;

    // Operations do not nest: one asked for while another runs (a click
    // handled among the pending events an operation lets through) is
    // ignored, and none runs once closing has begun. An operation takes the
    // turn it runs in.
    class Turn {
    public:
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&&) = delete;
        ~Turn();
        explicit operator bool() const { return cycle_ != nullptr; }

    private:
        friend class DailyCycle;
        explicit Turn(DailyCycle* cycle) : cycle_(cycle) {}
        DailyCycle* cycle_;
    };
    Turn enter();
    bool running() const { return running_; }
    bool closing() const { return closing_; }
    // Closing: no operation runs any more; the connection closes.
    void close() noexcept;

    // GET Sales; a completed run is what the next SEND records.
    GetSalesOutcome getSales(const Turn& turn, const GetSalesInput& input, IGetSalesView& view,
                             const RegionalSettings& regional, const IClock& clock);
    // SEND journals the sales date and store that GET Sales summed; before
    // any completed GET Sales, those of `input`.
    void send(const Turn& turn, SendInput input, ISendView& view, submit::IBrowserLauncher& launcher,
              const RegionalSettings& regional, const IClock& clock);
    // RETRV; each line listed leads to its journal row.
    void retrv(const Turn& turn, const std::string& store, const CalendarDate& from, const CalendarDate& to,
               IListingView& view, const RegionalSettings& regional);
    // Unsent days; each line listed leads back to its day.
    void unsentDays(const Turn& turn, const std::string& store, const CalendarDate& from, const CalendarDate& to,
                    IListingView& view, const RegionalSettings& regional);
    // The day behind a line of the list, when Unsent days listed it.
    std::optional<CalendarDate> unsentDayAt(int line) const;
    // The journal row behind a line of the list, when RETRV listed it.
    std::optional<statements::JournalRowKey> journalRowAt(int line) const;
    // Reads the journal row behind a RETRV line again and shows its memo;
    // nothing when no RETRV line is there. Only reads.
    void journalRow(const Turn& turn, int line, IJournalRowView& view);
    // The list was emptied by something else: its lines lead nowhere now.
    void forgetListedLines() {
        unsentDays_.clear();
        journalRows_.clear();
    }

private:
    bool holds(const Turn& turn) const { return turn.cycle_ == this; }

    sql::SqlConnection connection_;
    sql::SqlQuery totalsQuery_;
    sql::SqlQuery listingQuery_;
    sql::SqlStatement journalInsert_;

    struct CompletedRun {
        CalendarDate salesDate;
        std::string store;
    };
    std::optional<CompletedRun> lastRun_;
    // The day behind each line Unsent days listed, in line order.
    std::vector<CalendarDate> unsentDays_;
    // The journal row behind each line RETRV listed, in line order.
    std::vector<statements::JournalRowKey> journalRows_;
    // What RETRV learnt of the connected journal's memos.
    MemoHeadMemory memoHeads_;
    bool running_ = false;
    bool closing_ = false;
};

}  // namespace kelvora::cycle
