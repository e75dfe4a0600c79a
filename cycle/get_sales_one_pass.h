#pragma once
// GET Sales's fast stage: the six category totals as conditional sums over
// one pass of POS_PAYMENT, taken only when every filter is shown to be a
// self-contained condition; otherwise, and whenever that statement fails, the
// six category statements run as always. The log and the fields come out
// exactly as the six statements give them.

#include <string>
#include <string_view>

#include "cycle/get_sales_stage.h"

namespace kelvora::cycle {

// Why a filter cannot stand inside parentheses in place of its own last
// line; empty when it can: it lexes whole (strings, q-strings, quoted
// identifiers and comments closed), holds no line break, semicolon or
// parameter, its parentheses balance, and nothing outside them can bind to
// the surrounding statement (OR, a clause, a truth value). Subqueries,
// window and aggregate functions, sequences and functions not known to be
// free of side effects make it unproven too.
std::string filterNotSelfContained(std::string_view filter);

// When the filters allow it, logs the first category's statement and runs
// the one statement; on success it settles every category whose filter met
// a row there (one that met none gets its own statement, at its turn). When
// the one statement fails or finds no payment of the day, the first
// category's own statement runs as usual (already logged); on a connection
// lost, the first category reads "0". Settles nothing and logs nothing when
// the filters do not allow it.
SettledTotals onePassTotals(sql::SqlQuery& query, const CategoryTotals& plan, ILogSink& log,
                            const RegionalSettings& regional);

}  // namespace kelvora::cycle
