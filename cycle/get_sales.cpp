#include "cycle/get_sales.h"

#include "cycle/get_sales_one_request.h"
#include "cycle/varying_values.h"
#include "db/failure_log.h"
#include "diagnostics/log_categories.h"
#include "diagnostics/redaction.h"
#include "statements/get_sales.h"
#include "text/formats.h"
#include "text/sql_text.h"

namespace kelvora::cycle {

GetSalesPlan planGetSales(const GetSalesInput& input) {
    statements::GetSalesStatements texts = statements::getSalesStatements(input.salesDate, input.store, input.filters);
    GetSalesPlan plan;
    plan.alreadySentQuery = std::move(texts.alreadySent);
    // Each statement in its own moment where a filter reads one.
    for (std::size_t i = 0; i < kCategoryCount && plan.fastStageLeftOut.empty(); ++i)
        if (const auto word = findVaryingValue(input.filters[i]))
            plan.fastStageLeftOut = "GET Sales runs the six category statements: the filter of " +
                                    std::string(paymentCategories()[i].settingsKey) + " holds " + std::string(*word) +
                                    ", whose value may differ from one statement to the next";
    if (plan.fastStageLeftOut.empty()) plan.fastStage = oneRequestTotals;
    plan.totals = {input.salesDate, input.store, input.filters, std::move(texts.categoryTotals),
                   std::move(texts.categoryLogged)};
    return plan;
}

bool logCategoryStatement(ILogSink& log, const CategoryTotals& totals, std::size_t category) {
    try {
        log.addToLog(totals.logged[category]);
        return true;
    } catch (...) {
        logCategoryError(log, totals, category);
        return false;
    }
}

void logCategoryError(ILogSink& log, const CategoryTotals& totals, std::size_t category) noexcept {
    try {
        log.addToLog(std::string(kTotalError) + totals.filters[category]);
    } catch (...) {
        // The total reads "0" all the same; there is nowhere left to tell.
    }
}

std::string paymentTotal(sql::SqlQuery& query, const std::vector<std::string>& statement, const std::string& filter,
                         ILogSink& log, const RegionalSettings& regional, bool logStatement) {
    std::string total = "0";
    try {
        query.clear();
        for (const auto& line : statement) query.addLine(line);
        if (logStatement) log.addToLog(trimText(joinStatementLines(query.lines())));
        query.open();
        db::IResultRows& rows = query.result();
        if (!rows.eof()) total = formatTotal(rows.isNull(0) ? 0.0 : rows.asDouble(0), regional);
        // Nothing reads the result later; left open it would only hold its
        // read transaction until the next run.
        query.close();
    } catch (...) {
        qCWarning(diagnostics::lcSalesDb).noquote()
            << QStringLiteral("GET Sales: a category total failed and reads \"0\": %1; filter: %2")
                   .arg(db::currentDatabaseFailureText(), diagnostics::logText(filter));
        query.close();
        total = "0";
        try {
            log.addToLog(std::string(kTotalError) + filter);
        } catch (...) {
            // The total stays "0"; there is nowhere left to tell.
        }
    }
    return total;
}

GetSalesOutcome getSales(sql::SqlQuery& query, const GetSalesInput& input, IGetSalesView& view,
                         const RegionalSettings& regional, const IClock& clock) {
    const GetSalesPlan plan = planGetSales(input);
    const std::string transactionDate = formatDate(kPatternTransactionDate, input.salesDate, regional);
    bool found = false;
    try {
        query.clear();
        query.addLine(plan.alreadySentQuery);
        query.open();
        found = !query.result().eof();
        query.close();
    } catch (...) {
        qCWarning(diagnostics::lcSalesDb).noquote()
            << QStringLiteral("GET Sales stopped with \"%1\": the already-sent query failed: %2")
                   .arg(QLatin1String(kGetSalesUnknownError), db::currentDatabaseFailureText());
        query.close();
        view.errorBox(std::string(kGetSalesUnknownError));
        return GetSalesOutcome::Failed;
    }
    if (found && !input.ignoreDateFound) {
        qCInfo(diagnostics::lcSalesDb, "GET Sales stopped: the date is in the journal already");
        view.errorBox(std::string(kSalesDateFound));
        return GetSalesOutcome::AlreadySent;
    }

    // Log entries let the window handle waiting input; it ignores another
    // GET Sales, SEND, UPDATE or RETRV until this run ends, so nothing else
    // touches query or the fields meanwhile.
    view.addToLog("> START " + formatLogStamp(clock, regional));
    view.addToLog("> Transaction Date " + transactionDate);
    view.setTransactionDateField("&transactionDateTime=" + transactionDate);

    // The fast stage's settled categories and every category it left, in
    // category order, each field written at its turn.
    const CategoryTotals& totals = plan.totals;
    if (!plan.fastStageLeftOut.empty())
        qCInfo(diagnostics::lcSalesDb).noquote() << QString::fromStdString(plan.fastStageLeftOut);
    const SettledTotals settled = plan.fastStage ? plan.fastStage(query, totals, view, regional) : SettledTotals{};
    const auto& categories = paymentCategories();
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const bool logged = i == 0 && settled.firstStatementLogged;
        std::string total;
        if (settled.totals[i]) {
            total = *settled.totals[i];
            if (!logged && !logCategoryStatement(view, totals, i)) total = "0";
        } else {
            if (!settled.leftBecause[i].empty())
                qCInfo(diagnostics::lcSalesDb).noquote() << QString::fromStdString(settled.leftBecause[i]);
            total = plan.plainStage(query, totals.statements[i], totals.filters[i], view, regional, !logged);
        }
        view.setParameterField(i, std::string(categories[i].parameterPrefix) + total);
    }
    // As the last category statement leaves it.
    if (settled.totals.back()) query.setLines(totals.statements.back());

    view.addToLog("< END " + formatLogStamp(clock, regional));
    view.enableSend();
    return GetSalesOutcome::Completed;
}

}  // namespace kelvora::cycle
