#pragma once
// GET Sales's total queries: one per category, and the one statement that
// sums all six in one pass.

#include <array>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "settings/submission_record.h"

namespace kelvora::statements {

// The five lines of a category's total query.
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
