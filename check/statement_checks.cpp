/*
 * Tests the daily cycle's statements against the live database without changing it. chooseDay
 * picks the day to run for. checkStatements then prepares each cycle statement, runs those that
 * only read, tries the combined totals request, and finally prepares and runs each category's
 * filter query. Every outcome becomes one Report line. A refused or failing statement is a Fail,
 * with advice from failureToDo; trouble with the combined request only warns, since GET Sales then
 * runs its statements one by one.
 */
#include "check/statement_checks.h"

#include <array>

#include "core/date_time.h"
#include "cycle/get_sales.h"
#include "cycle/statements.h"
#include "cycle/varying_values.h"
#include "settings/submission_record.h"
#include "statements/get_sales.h"
#include "statements/get_sales_request.h"
#include "text/sql_text.h"

namespace kelvora::check {

namespace {

using db::DatabaseError;

// Runs `sql` in a read-only transaction and reads every row, so that a
// failure on any row shows; the transaction is rolled back.
void runReadOnly(db::IDatabaseClient& client, const std::string& sql) {
    // Reading to the end matters: an error met only while fetching rows, such as a conversion
    // error, would pass unnoticed if the query were just opened.
    auto rows = client.openReadOnlyQuery(sql);
    while (!rows->eof()) rows->next();
    rows->close();
}

// GET Sales sends its six statements in one request first where it can;
// where the request cannot stand in, each category's own statement runs, so
// nothing here blocks the day: it only costs time.
void checkTotalsRequest(db::IDatabaseClient& client, const std::string& store, const std::vector<std::string>& filters,
                        const CalendarDate& day, Report& report) {
    const std::string what = "GET Sales's six totals in one request";
    // Slots beyond the filter list stay empty strings; the loop stops when either the six slots or
    // the filters run out.
    std::array<std::string, kCategoryCount> six;
    for (std::size_t i = 0; i < kCategoryCount && i < filters.size(); ++i) {
        six[i] = filters[i];
        // One filter holding a value that may differ between statements keeps the whole request
        // unsent, so the check stops at the first such filter.
        if (const auto word = cycle::findVaryingValue(filters[i])) {
            report.line(Verdict::Ok,
                        what + ": not sent, the filter " + std::string(paymentCategories()[i].settingsKey) + " holds " +
                            std::string(*word) + ", whose value may differ between statements; the six statements run");
            return;
        }
    }
    // The request is tried only when the client and the database use the same dialect; otherwise
    // the fallback applies, and that is reported as OK.
    if (client.statementDialect() != client.databaseDialect()) {
        report.line(Verdict::Ok, what + ": not sent, the client reads statements in dialect " +
                                     std::to_string(client.statementDialect()) + ", the database in dialect " +
                                     std::to_string(client.databaseDialect()) + "; the six statements run");
        return;
    }
    const std::string sql = joinStatementLines(
        statements::totalsRequestLines(statements::getSalesStatements(day, store, six).categoryTotals));
    const std::string slower = "; GET Sales runs the six statements instead, which takes longer";
    try {
        // Preparing first tells a request the server refuses apart from one that fails only on the
        // day's rows; both warn, with different texts.
        client.prepareOnly(sql);
    } catch (const db::DatabaseError& e) {
        report.line(Verdict::Warn, what + ": the server refuses it" + slower + ": " + oneLine(e));
        return;
    }
    std::string ownStatements;
    try {
        auto rows = client.openReadOnlyQuery(sql);
        const statements::RequestTotals result = statements::readTotalsRequest(*rows);
        rows->close();
        // The request can decline to run any statement, for a FLOAT amount column or when stored
        // procedures or functions exist; the six statements then run, so this is OK.
        if (result.notRun != statements::RequestTotals::NotRun::No) {
            report.line(Verdict::Ok, what + ": runs no statement, " +
                                         (result.notRun == statements::RequestTotals::NotRun::FloatAmount
                                              ? std::string("Pymt_ACTPAID is a FLOAT")
                                              : std::string("the database has stored procedures or functions")) +
                                         "; the six statements run");
            return;
        }
        // Categories whose total failed or came back inexact are listed by their settings key,
        // separated by commas.
        for (std::size_t i = 0; i < kCategoryCount; ++i)
            if (result.totals[i].outcome == statements::RequestTotal::Outcome::Failed ||
                result.totals[i].outcome == statements::RequestTotal::Outcome::Inexact)
                ownStatements += (ownStatements.empty() ? "" : ", ") + std::string(paymentCategories()[i].settingsKey);
    } catch (const db::DatabaseError& e) {
        report.line(Verdict::Warn, what + ": fails on the payments of " + isoDate(day) + slower + ": " + oneLine(e));
        return;
    }
    if (ownStatements.empty())
        report.line(Verdict::Ok, what + ": runs for " + isoDate(day));
    else
        report.line(Verdict::Ok, what + ": runs for " + isoDate(day) +
                                     "; these categories run their own statements: " + ownStatements);
}

}  // namespace

std::string failureToDo(const db::DatabaseError& e, const std::string& otherwise) {
    // A type the client cannot read is no fault of a filter: sending the
    // operator to the filters would send them astray.
    if (e.engineCode() == db::kDataTypeUnknown || e.sqlState() == "HY004")
        return "not the filter's fault: the server sends a data type that this program's database client cannot "
               "read; set DataTypeCompatibility = 3.0 in the server's firebird.conf, or give this line and the "
               "server's version to the support";
    // SQL states of class 54 mean a program limit was exceeded, such as a statement that is too
    // long or too complex.
    if (e.sqlState().starts_with("54"))
        return "the statement meets a limit of the server, not a wrong condition: make the filter shorter or less "
               "deeply nested, or ask the database administrator about the server's limits";
    return otherwise;
}

CalendarDate chooseDay(db::IDatabaseClient& client, const std::string& store, const std::optional<CalendarDate>& given,
                       const IClock& clock, Report& report) {
    if (given) {
        report.line(Verdict::Ok, "statements run for " + isoDate(*given) + " (--date)");
        return *given;
    }
    std::optional<CalendarDate> latest;
    try {
        // Finds the store's latest close date among payments with status NS; quoteSql keeps the
        // store text inside one literal.
        auto rows =
            client.openReadOnlyQuery("SELECT MAX(Pymt_CloseDate) FROM POS_PAYMENT WHERE Pymt_Store=" + quoteSql(store) +
                                     " AND Pymt_Status='NS'");
        // MAX over no rows gives one NULL row, so latest stays empty and the yesterday branch
        // below runs.
        if (!rows->eof() && !rows->isNull(0)) latest = rows->asTimestamp(0).date;
        rows->close();
    } catch (const db::DatabaseError& e) {
        // The table lines have told what is missing.
        const CalendarDate yesterday = previousDay(clock.today());
        report.line(Verdict::Skip, "the latest day with payments cannot be read (" + oneLine(e) +
                                       "); statements run for yesterday, " + isoDate(yesterday));
        return yesterday;
    }
    if (latest) {
        report.line(Verdict::Ok, "statements run for " + isoDate(*latest) +
                                     ", the latest day with payments of store \"" + store + "\"");
        return *latest;
    }
    const CalendarDate yesterday = previousDay(clock.today());
    report.line(Verdict::Warn,
                "store \"" + store +
                    "\" has no payment with status NS in POS_PAYMENT, so every day would be sent as \"0.00\"; "
                    "statements run for yesterday, " +
                    isoDate(yesterday) + ", where no row tests the filters",
                "check the store code on the Settings page, or try a day with payments: --date YYYY-MM-DD");
    return yesterday;
}

void checkStatements(db::IDatabaseClient& client, const std::string& store, const std::vector<std::string>& filters,
                     const CalendarDate& day, Report& report) {
    const std::string on = isoDate(day);
    for (const cycle::CycleStatement& statement : cycle::cycleStatements(store, day)) {
        try {
            // A refused statement is a Fail and the loop goes on, so one run lists every refused
            // statement; the empty default gives no to-do unless failureToDo finds one.
            client.prepareOnly(statement.text);
        } catch (const db::DatabaseError& e) {
            report.line(Verdict::Fail, statement.what + ": the server refuses it: " + oneLine(e), failureToDo(e, ""));
            continue;
        }
        // Statements that write are only prepared, never run, so the database stays as it was.
        if (!statement.onlyReads) {
            report.line(Verdict::Ok, statement.what + ": prepares");
            continue;
        }
        try {
            runReadOnly(client, statement.text);
            report.line(Verdict::Ok, statement.what + ": runs for " + on);
        } catch (const db::DatabaseError& e) {
            report.line(Verdict::Fail, statement.what + ": fails on the rows of " + on + ": " + oneLine(e),
                        failureToDo(e, ""));
        }
    }

    // Reports only OK or Warn, so it never changes the exit code.
    checkTotalsRequest(client, store, filters, day, report);

    const auto& categories = paymentCategories();
    // Stops at the shorter of the two lists: extra filters are ignored and missing ones go
    // unchecked.
    for (std::size_t i = 0; i < categories.size() && i < filters.size(); ++i) {
        const std::string what = "filter " + std::string(categories[i].settingsKey) + " \"" + filters[i] + "\"";
        const std::string sql = joinStatementLines(statements::totalQueryLines(day, store, filters[i]));
        const std::string toDo = "correct the filter on the Settings page and press UPDATE";
        try {
            client.prepareOnly(sql);
        } catch (const db::DatabaseError& e) {
            report.line(Verdict::Fail,
                        what + ": the server refuses it, so the category would be sent as \"0\": " + oneLine(e),
                        failureToDo(e, toDo));
            continue;
        }
        try {
            runReadOnly(client, sql);
            report.line(Verdict::Ok, what + ": runs for " + on);
        } catch (const db::DatabaseError& e) {
            report.line(
                Verdict::Fail,
                what + ": fails on the payments of " + on + ", so the category would be sent as \"0\": " + oneLine(e),
                failureToDo(e, toDo));
        }
    }
}

}  // namespace kelvora::check
