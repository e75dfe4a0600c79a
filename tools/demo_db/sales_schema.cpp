/*
 * Creates the point-of-sale database and fills its payment table through a bare attachment.
 * schemaStatements turns SchemaOptions into DDL text, and createSalesDatabase checks the options,
 * creates the database and runs that DDL statement by statement. insertPayments opens its own
 * attachment to an existing database and streams payments through one parameterized insert, with
 * the vector overload feeding the callback one. The database must be created first, because the
 * insert needs POS_PAYMENT and its generator.
 */
#include "tools/demo_db/sales_schema.h"

#include <stdexcept>

#include "firebird/location.h"
#include "tools/bare_db/bare_attachment.h"

namespace kelvora::demo {

namespace {

using bare_db::BareAttachment;
using bare_db::BareKind;
using bare_db::BareLogin;
using bare_db::BareValue;
using firebird::isServerLocation;

bare_db::BareLogin loginFor(const std::string& location, const Credentials& credentials) {
    return {.user = credentials.user,
            .password = credentials.password,
            .server = firebird::isServerLocation(location),
            .forcedWrites = -1};
}

// Numeric breaks out to the fallback, so it and any value outside the three listed ones give
// NUMERIC(15,2).
const char* amountSqlType(AmountType type) {
    switch (type) {
        case AmountType::Integer: return "INTEGER";
        case AmountType::Double: return "DOUBLE PRECISION";
        case AmountType::Numeric: break;
    }
    return "NUMERIC(15,2)";
}

}  // namespace

std::vector<std::string> schemaStatements(const SchemaOptions& o) {
    // This check runs before any text is built, so invalid options throw before
    // createSalesDatabase creates anything.
    if (o.journalDateAsDate && o.dialect < 3)
        throw std::invalid_argument("A DATE column without time of day needs dialect 3");
    std::vector<std::string> ddl;
    ddl.push_back(std::string("CREATE TABLE POS_PAYMENT (\n"
                              "  Pymt_ID INTEGER NOT NULL PRIMARY KEY,\n"
                              "  Pymt_ACTPAID ") +
                  amountSqlType(o.amountType) +
                  ",\n"
                  "  Pymt_CloseDate TIMESTAMP,\n"
                  "  Pymt_Store CHAR(4),\n"
                  "  Pymt_Status CHAR(2),\n"
                  "  Pymt_MASCODE VARCHAR(10)\n"
                  ")");
    // The generator supplies Pymt_ID in insertPayments, one GEN_ID step per row.
    ddl.push_back("CREATE GENERATOR GEN_POS_PAYMENT_ID");
    if (o.paymentIndex)
        ddl.push_back("CREATE INDEX IDX_PYMT_CLOSEDATE_STORE ON POS_PAYMENT (Pymt_CloseDate, Pymt_Store)");
    // S_MEMO is added only with journalMemo; without it the column list ends at S_PERIOD.
    ddl.push_back(std::string("CREATE TABLE STK_PERIOD_CLOSE (\n"
                              "  S_STORE CHAR(4) NOT NULL,\n"
                              "  S_DATE ") +
                  (o.journalDateAsDate ? "DATE" : "TIMESTAMP") +
                  " NOT NULL,\n"
                  "  S_PERIOD CHAR(1) NOT NULL" +
                  (o.journalMemo ? ",\n  S_MEMO BLOB SUB_TYPE TEXT\n" : "\n") + ")");
    ddl.push_back("CREATE INDEX IDX_PERIOD_CLOSE_STORE_DATE ON STK_PERIOD_CLOSE (S_STORE, S_DATE)");
    return ddl;
}

void createSalesDatabase(const std::string& location, const SchemaOptions& options, const Credentials& credentials) {
    const std::vector<std::string> ddl = schemaStatements(options);
    // The cast to unsigned lets one range check cover negatives: -1 wraps to a large value and
    // fails the 1 to 3 test.
    const auto dialect = static_cast<unsigned>(options.dialect);
    if (dialect < 1 || dialect > 3) throw std::invalid_argument("SQL dialect must be 1, 2 or 3");
    const auto db = bare_db::BareAttachment::create(
        location, loginFor(location, credentials),
        {.pageSize = options.pageSize, .dialect = static_cast<int>(dialect), .forcedWrites = options.forcedWrites});
    // Each definition committed on its own, so the next can use it.
    for (const auto& statement : ddl) db->run(statement, dialect);
    db->detach();
}

std::size_t insertPayments(const std::string& location, int dialect, const std::function<bool(Payment&)>& next,
                           const Credentials& credentials) {
    // Text travels as VARCHAR and the server converts it to the column's type,
    // so one statement serves every amount type.
    constexpr std::size_t kCommitEvery = 20000;
    bare_db::BareAttachment db(location, loginFor(location, credentials));
    Payment p;
    // The callback fills one row per call and returns false once next has no more payments; the
    // count runMany returns goes straight back to the caller.
    const std::size_t count = db.runMany(
        "INSERT INTO POS_PAYMENT (Pymt_ID, Pymt_ACTPAID, Pymt_CloseDate, Pymt_Store, Pymt_Status, Pymt_MASCODE) "
        "VALUES (GEN_ID(GEN_POS_PAYMENT_ID, 1), ?, ?, ?, ?, ?)",
        {bare_db::BareKind::Text, bare_db::BareKind::Timestamp, bare_db::BareKind::Text, bare_db::BareKind::Text,
         bare_db::BareKind::Text},
        [&](std::vector<bare_db::BareValue>& values) {
            // Reset for each row, so any field that next leaves unset takes Payment's defaults
            // rather than the previous row's value.
            p = Payment{};
            if (!next(p)) return false;
            // A missing amount is sent as SQL NULL, and its text slot is not touched then.
            values[0].null = !p.amount;
            if (p.amount) values[0].text = *p.amount;
            values[1].timestamp = p.closeDate;
            values[2].text = p.store;
            values[3].text = p.status;
            values[4].text = p.masCode;
            return true;
        },
        kCommitEvery, static_cast<unsigned>(dialect));
    db.detach();
    return count;
}

std::size_t insertPayments(const std::string& location, int dialect, const std::vector<Payment>& payments,
                           const Credentials& credentials) {
    std::size_t i = 0;
    return insertPayments(
        location, dialect,
        [&](Payment& p) {
            // i counts rows already handed over, so an empty vector ends at once with no rows.
            if (i == payments.size()) return false;
            p = payments[i++];
            return true;
        },
        credentials);
}

}  // namespace kelvora::demo
