#pragma once
// GET Sales's fast stage: the six category statements in one request to the
// server (statements/get_sales_request), each run by the engine as sent. The
// fields and the log come out exactly as the six statements give them.

#include "cycle/get_sales_stage.h"

namespace kelvora::cycle {

// Logs the first category's statement before anything runs, as its own
// statement would, then, where the client reads statements in the database's
// dialect, sends the request. It settles each category whose statement ran
// there; one that failed there, or whose value may not have passed
// unchanged, gets its own statement at its turn. Where the request cannot
// stand in (another dialect, stored code, a FLOAT amount, the request
// failing) it settles nothing and the first category's own statement runs
// as usual, already logged; on a connection lost or not to be opened, the
// first category reads "0" as its statement would.
SettledTotals oneRequestTotals(sql::SqlQuery& query, const CategoryTotals& plan, ILogSink& log,
                               const RegionalSettings& regional);

}  // namespace kelvora::cycle
