#pragma once
// "GET Sales" in one statement: the six category totals as conditional sums
// over one pass of POS_PAYMENT, taken only when every filter is shown to be a
// self-contained condition; otherwise, and whenever that statement fails, the
// six category statements run as always. The log and the fields come out
// exactly as the six statements give them.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "salesdb/sales_totals.h"

namespace kelvora::salesdb {

// Why a filter cannot stand inside parentheses in place of its own last
// line; empty when it can: it lexes whole (strings, q-strings, quoted
// identifiers and comments closed), holds no line break, semicolon or
// parameter, its parentheses balance, and nothing outside them can bind to
// the surrounding statement (OR, a clause, a truth value). Subqueries,
// window and aggregate functions, sequences and functions not known to be
// free of side effects make it unproven too.
std::string filterNotSelfContained(std::string_view filter);

// The one statement: a sum per filter, each over the rows that pass the date,
// store and status conditions and then the filter, evaluated in that order
// like the category's own statement; the last column counts the rows that
// pass the three conditions. Its WHERE keeps every row on which a category
// statement could evaluate its filter (those conditions true or unknown), so
// a filter that fails on a row there fails here too.
std::vector<std::string> onePassTotalLines(const CalendarDate& salesDate, const std::string& store,
                                           const std::array<std::string, kCategoryCount>& filters);

// Step 5 of a GET Sales run. When the filters allow it, logs the first
// category's statement, runs the one statement and, on success, fills all six
// fields in category order, logging each statement before its field; returns
// kCategoryCount; a category whose filter met no row there gets its own
// statement instead, at its turn. When the one statement fails or finds no
// payment of the day, the first category's statement runs as usual (already
// logged) and returns 1. Returns 0 when the filters do not allow it: nothing is logged.
// The caller runs the categories from the returned one on. Never throws.
std::size_t runOnePassTotals(SqlQuery& query, const GetSalesInput& input, IGetSalesView& view,
                             const RegionalSettings& regional);

}  // namespace kelvora::salesdb
