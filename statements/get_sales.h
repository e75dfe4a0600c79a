#pragma once
// GET Sales's statements: the already-sent query (the journal row of a store
// and sales date), a total query per category, and the one statement that
// sums all six in one pass.

#include <array>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "settings/submission_record.h"

namespace kelvora::statements {

// The statements of one GET Sales run, all written here.
struct GetSalesStatements {
    std::string alreadySent;  // one line
    // The five lines of each category's total query, and the query as the
    // log shows it (joined and trimmed).
    std::array<std::vector<std::string>, kCategoryCount> categoryTotals;
    std::array<std::string, kCategoryCount> categoryLogged;
};
GetSalesStatements getSalesStatements(const CalendarDate& salesDate, const std::string& store,
                                      const std::array<std::string, kCategoryCount>& filters);

// The already-sent query alone.
std::string alreadySentQuery(const std::string& store, const CalendarDate& salesDate);
// One category's total query alone.
std::vector<std::string> totalQueryLines(const CalendarDate& salesDate, const std::string& store,
                                         const std::string& filter);

// The one statement: a sum per filter, each over the rows that pass the date,
// store and status conditions and then the filter, evaluated in that order
// like the category's own statement; the last column counts the rows that
// pass the three conditions. Its WHERE keeps every row on which a category
// statement could evaluate its filter (those conditions true or unknown), so
// a filter that fails on a row there fails here too.
std::vector<std::string> onePassTotalLines(const CalendarDate& salesDate, const std::string& store,
                                           const std::array<std::string, kCategoryCount>& filters);

}  // namespace kelvora::statements
