#pragma once
// GET Sales's six category statements sent as one request. The request is an
// EXECUTE BLOCK that hands each category's statement text, unchanged, to
// EXECUTE STATEMENT: the engine prepares, plans, converts and runs each one
// on its own, as if the client had sent it, and each failure is caught on its
// own. Only the round trips and the transaction are shared.
//
// Sharing the transaction changes nothing a statement can see: a SELECT
// writes nothing and reads no state of its transaction, unless it calls code
// of the database's own (the request then runs no statement at all) or reads
// a value of the transaction or the moment (such a filter is never sent:
// cycle/varying_values).

#include <array>
#include <string>
#include <vector>

#include "db/database_client.h"
#include "settings/submission_record.h"

namespace kelvora::statements {

// The request's text for the six category statements' lines. The engine
// reads each statement in the database's dialect: send it only where the
// client reads its own statements in that dialect too.
std::vector<std::string> totalsRequestLines(const std::array<std::vector<std::string>, kCategoryCount>& statements);

// What the request tells of one category's statement.
struct RequestTotal {
    enum class Outcome {
        Sum,      // it returned a row: `sum` is its first column, NULL read as 0
        NoRow,    // it returned no row
        Failed,   // it failed: only its own statement tells how
        Inexact,  // its value may not have passed unchanged: its own statement decides
    };
    Outcome outcome = Outcome::Failed;
    double sum = 0;
};

struct RequestTotals {
    // Why the request ran no statement.
    enum class NotRun {
        No,
        FloatAmount,  // a FLOAT amount column, whose DOUBLE sum a FLOAT would round
        StoredCode,   // stored procedures or functions, which a statement may call
    };
    NotRun notRun = NotRun::No;
    std::array<RequestTotal, kCategoryCount> totals{};
};

// The request's one row. Throws db::DatabaseError when the row is not the request's.
RequestTotals readTotalsRequest(db::IResultRows& rows);

}  // namespace kelvora::statements
