#include "statements/get_sales_request.h"

#include <cstdint>

#include "text/sql_text.h"

namespace kelvora::statements {

namespace {

// Each category's value travels in a variable of the amount column's own
// type, which is the type of the column's sum where it is a whole or
// fixed-point number of 64 bits or less, or a DOUBLE: the value then passes
// unchanged. A FLOAT column sums as a DOUBLE, which a FLOAT would round.
constexpr const char* kFloatAmount =
    "SELECT COUNT(*) FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
    "WHERE RF.RDB$RELATION_NAME = 'POS_PAYMENT' AND RF.RDB$FIELD_NAME = 'PYMT_ACTPAID' "
    "AND F.RDB$FIELD_TYPE IN (10, 11) INTO :FLOAT_AMOUNT;";
// Code of the database's own may write, or keep state for its transaction,
// wherever a statement reaches it: a filter, a view, a computed column.
constexpr const char* kStoredCode =
    "SELECT (SELECT COUNT(*) FROM RDB$PROCEDURES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0) + "
    "(SELECT COUNT(*) FROM RDB$FUNCTIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0) FROM RDB$DATABASE "
    "INTO :STORED_CODE;";

std::string column(const char* name, std::size_t category) { return name + std::to_string(category); }

// A value of 2^53 or more may round on the way to a double differently in
// the engine and in the client: its own statement decides.
bool beyondExactDoubles(const std::string& text) {
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        if (magnitude > (UINT64_MAX - 9) / 10) return true;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return magnitude >= (std::uint64_t(1) << 53);
}

}  // namespace

std::vector<std::string> totalsRequestLines(const std::array<std::vector<std::string>, kCategoryCount>& statements) {
    std::vector<std::string> lines{"EXECUTE BLOCK RETURNS (FLOAT_AMOUNT INTEGER, STORED_CODE INTEGER"};
    for (std::size_t i = 0; i < kCategoryCount; ++i)
        lines.push_back(", " + column("V", i) + " TYPE OF COLUMN POS_PAYMENT.PYMT_ACTPAID, " + column("R", i) +
                        " SMALLINT, " + column("F", i) + " SMALLINT");
    lines.emplace_back(") AS");
    lines.emplace_back("BEGIN");
    lines.emplace_back(kFloatAmount);
    lines.emplace_back(kStoredCode);
    lines.emplace_back("IF (FLOAT_AMOUNT = 0 AND STORED_CODE = 0) THEN");
    lines.emplace_back("BEGIN");
    for (std::size_t i = 0; i < kCategoryCount; ++i) {
        const std::string r = column("R", i), f = column("F", i);
        lines.push_back(r + " = 0; " + f + " = 0;");
        lines.emplace_back("BEGIN");
        // The statement as the client sends it, its lines each ended by CR
        // LF, in a quoted text the filter cannot leave. Only the first row
        // counts, as the client reads only the first.
        lines.push_back("FOR EXECUTE STATEMENT " + quoteSql(joinStatementLines(statements[i])) +
                        " WITH COMMON TRANSACTION INTO :" + column("V", i) + " DO BEGIN " + r + " = 1; LEAVE; END");
        lines.push_back("WHEN ANY DO " + f + " = 1;");
        lines.emplace_back("END");
    }
    lines.emplace_back("END");
    lines.emplace_back("SUSPEND;");
    lines.emplace_back("END");
    return lines;
}

RequestTotals readTotalsRequest(db::IResultRows& rows) {
    const int expected = 2 + 3 * static_cast<int>(kCategoryCount);
    if (rows.eof() || rows.columnCount() != expected)
        throw db::DatabaseError("The totals request returned no row of its own");
    RequestTotals result;
    auto positive = [&](int c) { return !rows.isNull(c) && rows.asDouble(c) != 0; };
    if (positive(0)) {
        result.notRun = RequestTotals::NotRun::FloatAmount;
        return result;
    }
    if (positive(1)) {
        result.notRun = RequestTotals::NotRun::StoredCode;
        return result;
    }
    for (std::size_t i = 0; i < kCategoryCount; ++i) {
        const int v = 2 + 3 * static_cast<int>(i), r = v + 1, f = v + 2;
        RequestTotal& t = result.totals[i];
        if (rows.isNull(f) || rows.asDouble(f) != 0) {
            t.outcome = RequestTotal::Outcome::Failed;
        } else if (rows.isNull(r) || rows.asDouble(r) == 0) {
            t.outcome = RequestTotal::Outcome::NoRow;
        } else if (rows.isNull(v)) {
            t.outcome = RequestTotal::Outcome::Sum;
        } else if (const db::ColumnKind kind = rows.columnKind(v);
                   (kind == db::ColumnKind::Integer || kind == db::ColumnKind::FixedPoint) &&
                   beyondExactDoubles(rows.asText(v))) {
            t.outcome = RequestTotal::Outcome::Inexact;
        } else {
            t.outcome = RequestTotal::Outcome::Sum;
            t.sum = rows.asDouble(v);
        }
    }
    return result;
}

}  // namespace kelvora::statements
