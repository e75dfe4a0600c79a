#pragma once
// GET Sales and RETRV recorded entry by entry, through the program's runs and
// through the statements they stand in for, for the tests that compare them.

#include <functional>
#include <string>
#include <vector>

#include "cycle/get_sales.h"
#include "cycle/retrv.h"
#include "statements/get_sales.h"
#include "statements/journal_listing.h"
#include "tests/support/fixed_clock.h"

namespace kelvora::test {

// Log entries and boxes, with "field N text" where each field was set: the
// order of both shows.
class TotalsRecorder final : public cycle::IGetSalesView {
public:
    std::vector<std::string> entries;
    std::function<void(const std::string&)> onLog;  // the window handling input inside AddToLog
    void addToLog(const std::string& text) override {
        entries.push_back(text);
        if (onLog) onLog(text);
    }
    void errorBox(const std::string& text) override { entries.push_back("box " + text); }
    void setTransactionDateField(const std::string&) override {}
    void setParameterField(std::size_t category, const std::string& text) override {
        entries.push_back("field " + std::to_string(category) + " " + text);
    }
    void enableSend() override {}
};

// The six category statements in turn, as the daily cycle runs them.
inline void runSixStatements(sql::SqlQuery& query, const cycle::GetSalesInput& in, TotalsRecorder& view,
                             const RegionalSettings& regional) {
    for (std::size_t i = 0; i < kCategoryCount; ++i)
        view.setParameterField(
            i, std::string(paymentCategories()[i].parameterPrefix) +
                   cycle::paymentTotal(query, statements::totalQueryLines(in.salesDate, in.store, in.filters[i]),
                                       in.filters[i], view, regional));
}

// A whole GET Sales run, keeping the entries of its categories only (without
// START, Transaction Date and END); none when it stopped early.
inline void runGetSalesCategories(sql::SqlQuery& query, const cycle::GetSalesInput& in, TotalsRecorder& view,
                                  const RegionalSettings& regional) {
    FixedClock clock;
    if (cycle::getSales(query, in, view, regional, clock) != cycle::GetSalesOutcome::Completed) {
        view.entries.clear();
        return;
    }
    view.entries = std::vector<std::string>(view.entries.begin() + 2, view.entries.end() - 1);
}

// Listing lines, and "box text" for a box.
class ListRecorder final : public cycle::IListingView {
public:
    std::vector<std::string> lines;
    std::function<void()> onEvents;  // the window handling input between rows
    void clearList() override { lines.clear(); }
    void appendLine(const std::string& line) override { lines.push_back(line); }
    void processPendingEvents() override {
        if (onEvents) onEvents();
    }
    void plainBox(const std::string& text) override { lines.push_back("box " + text); }
};

// A connection character set keeps RETRV's memo heads out: the plain listing.
inline const std::vector<std::string> kPlainListing{"ServerCharSet=NONE"};

}  // namespace kelvora::test
