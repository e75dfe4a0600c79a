#pragma once
// The stages of a GET Sales plan: a fast stage settles what it can of the six
// category totals, then each category it left runs its own statement.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date_time.h"
#include "core/log_sink.h"
#include "settings/submission_record.h"
#include "sql/sql_query.h"
#include "text/regional_settings.h"

namespace kelvora::cycle {

// The log entry of a category whose total query failed, before its filter.
inline constexpr std::string_view kTotalError = "= KelvoraSQL Return Error - ";

// What the category totals of one run are made of.
struct CategoryTotals {
    CalendarDate salesDate;
    std::string store;
    std::array<std::string, kCategoryCount> filters;
    // Each category's own statement, which the plain stage runs, and that
    // statement as the log shows it for every category, however its total
    // was found.
    std::array<std::vector<std::string>, kCategoryCount> statements;
    std::array<std::string, kCategoryCount> logged;
};

// What a fast stage settled. The plain stage runs every category left, in
// category order, and writes every field; the log comes out as if each
// category had run its own statement.
struct SettledTotals {
    // The total text of each category settled.
    std::array<std::optional<std::string>, kCategoryCount> totals;
    // The first category's statement stands in the log already.
    bool firstStatementLogged = false;
    // A diagnostics line told when a category left takes its own statement.
    std::array<std::string, kCategoryCount> leftBecause;
};

// A category's statement logged as the statement logs itself; false when
// that failed, after the category's error entry: the category then reads "0".
bool logCategoryStatement(ILogSink& log, const CategoryTotals& totals, std::size_t category);
// The error entry of a category whose total failed ("= KelvoraSQL Return
// Error - " and its filter); a failure to write it is dropped.
void logCategoryError(ILogSink& log, const CategoryTotals& totals, std::size_t category) noexcept;

// A fast stage writes the log (never a field) and never throws.
using GetSalesFastStage =
    std::function<SettledTotals(sql::SqlQuery&, const CategoryTotals&, ILogSink&, const RegionalSettings&)>;

}  // namespace kelvora::cycle
