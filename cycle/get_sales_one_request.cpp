#include "cycle/get_sales_one_request.h"

#include "db/failure_log.h"
#include "diagnostics/log_categories.h"
#include "diagnostics/redaction.h"
#include "statements/get_sales_request.h"
#include "text/formats.h"

namespace kelvora::cycle {

namespace {

using diagnostics::lcSalesDb;
using statements::RequestTotal;
using statements::RequestTotals;

std::string keyOf(std::size_t category) { return std::string(paymentCategories()[category].settingsKey); }

}  // namespace

SettledTotals oneRequestTotals(sql::SqlQuery& query, const CategoryTotals& plan, ILogSink& log,
                               const RegionalSettings& regional) {
    SettledTotals settled;
    // The first statement shows before anything runs, as it would on its own.
    settled.firstStatementLogged = true;
    if (!logCategoryStatement(log, plan, 0)) {
        settled.totals[0] = "0";
        return settled;
    }

    RequestTotals result;
    try {
        sql::SqlConnection& connection = query.connection();
        // Opened as the first statement would open it, with its failure.
        connection.open();
        // The engine reads the statements it runs for the request in the
        // database's dialect; the client's own go in the dialect it was given.
        if (connection.statementDialect() != connection.databaseDialect()) {
            qCInfo(lcSalesDb).noquote()
                << QStringLiteral(
                       "GET Sales runs the six category statements: the client reads statements in dialect %1, "
                       "the database in dialect %2")
                       .arg(connection.statementDialect())
                       .arg(connection.databaseDialect());
            return settled;
        }
        query.setLines(statements::totalsRequestLines(plan.statements));
        query.open();
        result = statements::readTotalsRequest(query.result());
        query.close();
    } catch (...) {
        const QString cause = db::currentDatabaseFailureText();
        query.close();
        if (!query.connection().connected()) {
            // Lost or not to be opened: the first category statement met the
            // same connection. Opening it again here would only add a wait the
            // six statements do not have.
            qCWarning(lcSalesDb).noquote()
                << QStringLiteral("GET Sales: a category total failed and reads \"0\": %1; filter: %2")
                       .arg(cause, diagnostics::logText(plan.filters[0]));
            logCategoryError(log, plan, 0);
            settled.totals[0] = "0";
            return settled;
        }
        qCInfo(lcSalesDb).noquote()
            << QStringLiteral("GET Sales runs the six category statements: the request failed: %1").arg(cause);
        return settled;
    }
    if (result.notRun != RequestTotals::NotRun::No) {
        qCInfo(lcSalesDb).noquote() << QStringLiteral("GET Sales runs the six category statements: %1")
                                           .arg(result.notRun == RequestTotals::NotRun::FloatAmount
                                                    ? QStringLiteral("Pymt_ACTPAID is a FLOAT")
                                                    : QStringLiteral("the database has stored procedures or "
                                                                     "functions, which a statement may call"));
        return settled;
    }

    bool all = true;
    for (std::size_t i = 0; i < kCategoryCount; ++i) {
        const RequestTotal& t = result.totals[i];
        switch (t.outcome) {
            case RequestTotal::Outcome::Sum: settled.totals[i] = formatTotal(t.sum, regional); break;
            case RequestTotal::Outcome::NoRow: settled.totals[i] = "0"; break;
            case RequestTotal::Outcome::Failed:
            case RequestTotal::Outcome::Inexact:
                all = false;
                settled.leftBecause[i] =
                    "GET Sales: " + keyOf(i) +
                    (t.outcome == RequestTotal::Outcome::Failed ? " failed in the one request"
                                                                : " may not have passed the one request unchanged") +
                    "; its own statement decides";
                break;
        }
    }
    if (all) qCInfo(lcSalesDb, "GET Sales: the six totals came from one request");
    return settled;
}

}  // namespace kelvora::cycle
