#include "cycle/daily_cycle.h"

#include <utility>

#include "salesdb/journal_insert.h"
#include "salesdb/journal_listing.h"
#include "salesdb/unsent_days.h"
#include "settings/profile_file.h"
#include "settings/submission_record.h"

namespace kelvora::cycle {

namespace {

// Unsent days' lines, each with the day it leads back to.
class RecordingDays final : public salesdb::IUnsentDaysView {
public:
    RecordingDays(salesdb::IJournalListingView& view, std::vector<CalendarDate>& days) : view_(view), days_(days) {}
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
    salesdb::IJournalListingView& view_;
    std::vector<CalendarDate>& days_;
};

}  // namespace

salesdb::DatabaseLogin databaseLoginIn(const ProfileFile& settings) {
    const auto keyValue = [&](std::string_view key) -> std::optional<std::string> {
        std::string value = settings.readString(kSectionGeneral, key, "");
        if (value.empty()) return std::nullopt;
        return value;
    };
    return {keyValue(kDatabaseUserKey), keyValue(kDatabasePasswordKey)};
}

std::vector<std::string> openingParameterList(const std::string& location, const std::vector<std::string>& builtInList,
                                              const salesdb::DatabaseLogin& login) {
    return location.empty() ? builtInList : salesdb::connectParameterList(location, login);
}

DailyCycle::DailyCycle(std::unique_ptr<salesdb::IDatabaseClient> client, std::vector<std::string> builtInList)
    : connection_(std::move(client)),
      totalsQuery_(connection_),
      listingQuery_(connection_),
      journalInsert_(connection_, salesdb::journalInsertLines()) {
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

bool DailyCycle::connect(const std::string& location, const salesdb::DatabaseLogin& login) {
    if (connection_.connected()) connection_.close();
    connection_.setParameterList(salesdb::connectParameterList(location, login));
    memoHeads_ = {};
    try {
        connection_.open();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

const std::string& DailyCycle::connectDatabaseLine() const {
    return connection_.parameterList().at(salesdb::kConnectDatabaseLine);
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

salesdb::GetSalesOutcome DailyCycle::getSales(const Turn& turn, const salesdb::GetSalesInput& input,
                                              salesdb::IGetSalesView& view, const RegionalSettings& regional,
                                              const IClock& clock) {
    if (!holds(turn)) return salesdb::GetSalesOutcome::Failed;
    const auto outcome = salesdb::runGetSales(totalsQuery_, input, view, regional, clock);
    if (outcome == salesdb::GetSalesOutcome::Completed) lastRun_ = CompletedRun{input.salesDate, input.store};
    return outcome;
}

void DailyCycle::send(const Turn& turn, submit::SendInput input, submit::ISendView& view,
                      submit::IBrowserLauncher& launcher, const RegionalSettings& regional, const IClock& clock) {
    if (!holds(turn)) return;
    if (lastRun_) {
        input.salesDate = lastRun_->salesDate;
        input.store = lastRun_->store;
    }
    submit::runSend(journalInsert_, input, view, launcher, regional, clock);
}

void DailyCycle::listJournal(const Turn& turn, const std::string& store, const CalendarDate& from,
                             const CalendarDate& to, salesdb::IJournalListingView& view,
                             const RegionalSettings& regional) {
    if (!holds(turn)) return;
    forgetListedLines();
    salesdb::runJournalListing(
        listingQuery_, store, from, to, view, regional,
        [this](salesdb::JournalRowKey key) { journalRows_.push_back(std::move(key)); }, &memoHeads_);
}

void DailyCycle::listUnsentDays(const Turn& turn, const std::string& store, const CalendarDate& from,
                                const CalendarDate& to, salesdb::IJournalListingView& view,
                                const RegionalSettings& regional) {
    if (!holds(turn)) return;
    forgetListedLines();
    RecordingDays recording(view, unsentDays_);
    salesdb::runUnsentDays(listingQuery_, store, from, to, recording, regional);
}

std::optional<CalendarDate> DailyCycle::unsentDayAt(int line) const {
    if (line < 0 || static_cast<std::size_t>(line) >= unsentDays_.size()) return std::nullopt;
    return unsentDays_[static_cast<std::size_t>(line)];
}

std::optional<salesdb::JournalRowKey> DailyCycle::journalRowAt(int line) const {
    if (line < 0 || static_cast<std::size_t>(line) >= journalRows_.size()) return std::nullopt;
    return journalRows_[static_cast<std::size_t>(line)];
}

void DailyCycle::readJournalRow(const Turn& turn, int line, salesdb::IJournalRowView& view) {
    if (!holds(turn)) return;
    if (const std::optional<salesdb::JournalRowKey> key = journalRowAt(line))
        salesdb::runJournalRowRead(connection_, *key, view);
}

}  // namespace kelvora::cycle
