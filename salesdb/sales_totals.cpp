/*
 * Runs GET Sales: checks whether the store's day is already in the journal, then sums POS_PAYMENT
 * once per category filter and fills the view's fields and log. runGetSales stops with AlreadySent
 * unless ignoreDateFound is set, or with Failed when the check itself fails. Otherwise it calls
 * paymentTotal for each category in order on the one shared query, which it clears, logs, opens
 * and closes per statement. A failed category reads "0" and logs its filter, so the remaining
 * categories still run and Send is enabled at the end.
 */
#include "salesdb/sales_totals.h"

#include "diagnostics/log_categories.h"
#include "diagnostics/redaction.h"
#include "salesdb/already_sent_query.h"
#include "sql/failure_log.h"
#include "sql/statement_text.h"
#include "text/formats.h"
#include "text/sql_text.h"

namespace kelvora::salesdb {

namespace {

// Logged with the failing filter appended, after the statement that failed.
constexpr std::string_view kTotalError = "= KelvoraSQL Return Error - ";

}  // namespace

std::vector<std::string> totalQueryLines(const CalendarDate& salesDate, const std::string& store,
                                         const std::string& filter) {
    // The filter goes in verbatim as the last condition, after the date, store and 'NS' status
    // conditions.
    return {
        "Select Sum(Pymt_ACTPAID) From POS_PAYMENT",
        "WHERE Pymt_CloseDate=" + quoteSql(sqlDateText(salesDate)),
        "AND Pymt_Store=" + quoteSql(store),
        "AND Pymt_Status='NS'",
        "AND " + filter,
    };
}

std::string paymentTotal(SqlQuery& query, const CalendarDate& salesDate, const std::string& store,
                         const std::string& filter, ILogSink& log, const RegionalSettings& regional) {
    std::string total = "0";
    const std::vector<std::string> lines = totalQueryLines(salesDate, store, filter);
    try {
        query.clear();
        for (const auto& line : lines) query.addLine(line);
        // Logged before the open, so the log shows the statement even when it then fails.
        log.addToLog(trimText(joinStatementLines(query.lines())));
        query.open();
        IResultRows& rows = query.result();
        // A sum with no matching rows is NULL and formats as 0.0; an empty result keeps "0".
        if (!rows.eof()) total = formatTotal(rows.isNull(0) ? 0.0 : rows.asDouble(0), regional);
        // Nothing reads the result later; left open it would only hold its
        // read transaction until the next run.
        query.close();
    } catch (...) {
        qCWarning(diagnostics::lcSalesDb).noquote()
            << QStringLiteral("GET Sales: a category total failed and reads \"0\": %1; filter: %2")
                   .arg(currentDatabaseFailureText(), diagnostics::logText(filter));
        query.close();
        // Reset because the failure may come from close after the total was already formatted.
        total = "0";
        // Logging may throw too; swallowing it here keeps paymentTotal from ever throwing.
        try {
            log.addToLog(std::string(kTotalError) + filter);
        } catch (...) {
            // The total stays "0"; there is nowhere left to tell.
        }
    }
    return total;
}

GetSalesOutcome runGetSales(SqlQuery& query, const GetSalesInput& input, IGetSalesView& view,
                            const RegionalSettings& regional, const IClock& clock) {
    bool found = false;
    try {
        query.clear();
        query.addLine(alreadySentQuery(input.store, input.salesDate));
        query.open();
        found = !query.result().eof();
        query.close();
    } catch (...) {
        qCWarning(diagnostics::lcSalesDb).noquote()
            << QStringLiteral("GET Sales stopped with \"%1\": the already-sent query failed: %2")
                   .arg(QLatin1String(kGetSalesUnknownError), currentDatabaseFailureText());
        query.close();
        view.errorBox(std::string(kGetSalesUnknownError));
        return GetSalesOutcome::Failed;
    }
    // ignoreDateFound lets a run go on when the day is journalled already.
    if (found && !input.ignoreDateFound) {
        qCInfo(diagnostics::lcSalesDb, "GET Sales stopped: the date is in the journal already");
        view.errorBox(std::string(kSalesDateFound));
        return GetSalesOutcome::AlreadySent;
    }

    // Log entries let the window handle waiting input; it ignores another
    // GET Sales, SEND, UPDATE or RETRV until this run ends, so nothing else
    // touches query or the fields meanwhile.
    view.addToLog("> START " + formatLogStamp(clock, regional));
    // The same text goes to the log and to the transaction date field.
    const std::string transactionDate = formatDate(kPatternTransactionDate, input.salesDate, regional);
    view.addToLog("> Transaction Date " + transactionDate);
    view.setTransactionDateField("&transactionDateTime=" + transactionDate);

    const auto& categories = paymentCategories();
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const std::string total = paymentTotal(query, input.salesDate, input.store, input.filters[i], view, regional);
        view.setParameterField(i, std::string(categories[i].parameterPrefix) + total);
    }

    view.addToLog("< END " + formatLogStamp(clock, regional));
    // Reached after every category, failed ones included with "0".
    view.enableSend();
    return GetSalesOutcome::Completed;
}

}  // namespace kelvora::salesdb
