#pragma once
// GET Sales's statements: the already-sent query (the journal row of a store
// and sales date) and a total query per category.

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

}  // namespace kelvora::statements
