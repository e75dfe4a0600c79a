#include "cycle/daily_cycle.h"

#include <utility>

#include "cycle/retrv.h"
#include "cycle/unsent_days.h"
#include "statements/journal_insert.h"

namespace kelvora::cycle {

namespace {

// Unsent days' lines, each with the day it leads back to.
class RecordingDays final : public IUnsentDaysView {
public:
    RecordingDays(IListingView& view, std::vector<CalendarDate>& days) : view_(view), days_(days) {}
    void clearList() override {
        view_.clearList();
        days_.clear();
    }
    void appendLine(const std::string& line) override { view_.appendLine(line); }
    void appendDay(const std::string& line, const CalendarDate& day) override {
        days_.push_back(day);
        view_.appendLine(line);
    }
    void processPendingEvents() override { view_.processPendingEvents(); }
    void plainBox(const std::string& text) override { view_.plainBox(text); }

private:
    IListingView& view_;
    std::vector<CalendarDate>& days_;
};

}  // namespace

DailyCycle::DailyCycle(std::unique_ptr<db::IDatabaseClient> client, std::vector<std::string> builtInList)
    : connection_(std::move(client)),
      totalsQuery_(connection_),
      listingQuery_(connection_),
      journalInsert_(connection_, statements::journalInsertLines()) {
    connection_.setParameterList(std::move(builtInList));
}

DailyCycle::~DailyCycle() {
    totalsQuery_.close();
    listingQuery_.close();
    connection_.close();
}

void DailyCycle::openQuietly() noexcept {
    try {
        connection_.open();
    } catch (...) {
        // Logged by the connection; the next statement tries again.
    }
}

bool DailyCycle::connect(const std::string& location, const sql::DatabaseLogin& login) {
    if (connection_.connected()) connection_.close();
    connection_.setParameterList(sql::connectParameterList(location, login));
    memoHeads_ = {};
    try {
        connection_.open();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

const std::string& DailyCycle::connectDatabaseLine() const {
    return connection_.parameterList().at(sql::kConnectDatabaseLine);
}

DailyCycle::Turn::Turn(Turn&& other) noexcept : cycle_(std::exchange(other.cycle_, nullptr)) {}

DailyCycle::Turn::~Turn() {
    if (cycle_) cycle_->running_ = false;
}

DailyCycle::Turn DailyCycle::enter() {
    if (running_ || closing_) return Turn(nullptr);
    running_ = true;
    return Turn(this);
}

void DailyCycle::close() noexcept {
    closing_ = true;
    if (connection_.connected()) connection_.close();
}

GetSalesOutcome DailyCycle::getSales(const Turn& turn, const GetSalesInput& input, IGetSalesView& view,
                                     const RegionalSettings& regional, const IClock& clock) {
    if (!holds(turn)) return GetSalesOutcome::Failed;
    const auto outcome = cycle::getSales(totalsQuery_, input, view, regional, clock);
    if (outcome == GetSalesOutcome::Completed) lastRun_ = CompletedRun{input.salesDate, input.store};
    return outcome;
}

void DailyCycle::send(const Turn& turn, SendInput input, ISendView& view, submit::IBrowserLauncher& launcher,
                      const RegionalSettings& regional, const IClock& clock) {
    if (!holds(turn)) return;
    if (lastRun_) {
        input.salesDate = lastRun_->salesDate;
        input.store = lastRun_->store;
    }
    cycle::send(journalInsert_, input, view, launcher, regional, clock);
}

void DailyCycle::retrv(const Turn& turn, const std::string& store, const CalendarDate& from, const CalendarDate& to,
                       IListingView& view, const RegionalSettings& regional) {
    if (!holds(turn)) return;
    forgetListedLines();
    cycle::retrv(
        listingQuery_, store, from, to, view, regional,
        [this](statements::JournalRowKey key) { journalRows_.push_back(std::move(key)); }, &memoHeads_);
}

void DailyCycle::unsentDays(const Turn& turn, const std::string& store, const CalendarDate& from,
                            const CalendarDate& to, IListingView& view, const RegionalSettings& regional) {
    if (!holds(turn)) return;
    forgetListedLines();
    RecordingDays recording(view, unsentDays_);
    cycle::unsentDays(listingQuery_, store, from, to, recording, regional);
}

std::optional<CalendarDate> DailyCycle::unsentDayAt(int line) const {
    if (line < 0 || static_cast<std::size_t>(line) >= unsentDays_.size()) return std::nullopt;
    return unsentDays_[static_cast<std::size_t>(line)];
}

std::optional<statements::JournalRowKey> DailyCycle::journalRowAt(int line) const {
    if (line < 0 || static_cast<std::size_t>(line) >= journalRows_.size()) return std::nullopt;
    return journalRows_[static_cast<std::size_t>(line)];
}

void DailyCycle::journalRow(const Turn& turn, int line, IJournalRowView& view) {
    if (!holds(turn)) return;
    if (const std::optional<statements::JournalRowKey> key = journalRowAt(line))
        cycle::journalRow(connection_, *key, view);
}

}  // namespace kelvora::cycle
