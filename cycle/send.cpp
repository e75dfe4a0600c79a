#include "cycle/send.h"

#include <exception>
#include <utility>

#include "db/failure_log.h"
#include "diagnostics/log_categories.h"
#include "statements/journal_insert.h"
#include "text/formats.h"

namespace kelvora::cycle {

namespace {

// The log shows the service address, then the six category fields.
constexpr std::size_t kServiceAddressField = 0;
static_assert(kFirstCategoryField + kCategoryCount == kSubmissionFieldCount,
              "the category fields close the submission record");

// Writes one log line; the memo collects the same text as the log holds it.
void logLine(ISendView& view, std::string& memo, const std::string& line) {
    view.addToLog(line);
    memo += line;
    memo += "\r\n";
}

}  // namespace

void send(sql::SqlStatement& insert, const SendInput& input, ISendView& view, submit::IBrowserLauncher& launcher,
          const RegionalSettings& regional, const IClock& clock) {
    // Everything up to the browser start is one guarded block here: the steps
    // before the insert only format texts and write the log, and if even one of
    // them fails nothing may be journaled or sent.
    try {
        view.clearLog();
        std::string memo;
        logLine(view, memo, "> START SEND " + formatLogStamp(clock, regional));
        logLine(view, memo, "> Transaction Date " + formatDate(kPatternTransactionDate, input.salesDate, regional));
        logLine(view, memo, ">");

        const std::string url = joinSubmissionUrl(input.fields);

        logLine(view, memo, ">" + input.fields[kServiceAddressField]);
        logLine(view, memo, ">");
        for (std::size_t i = 0; i < kCategoryCount; ++i)
            logLine(view, memo, ">" + input.fields[kFirstCategoryField + i]);

        // The date and store of the run that summed the totals, not whatever
        // the picker and store field show now.
        insert.setParams(statements::journalInsertParams(input.salesDate, memo, input.store));

        if (!view.ignoreDateFound()) {
            insert.execute();
            qCInfo(diagnostics::lcSubmit, "SEND: journal row written");
        } else {
            qCInfo(diagnostics::lcSubmit, "SEND: no journal row (Ignore date found is ticked)");
        }
        // Only after the row is stored: a failed insert must not send.
        launcher.open(url);
    } catch (...) {
        // The URL carries the user name and password: it never reaches the log.
        qCWarning(diagnostics::lcSubmit).noquote()
            << QStringLiteral("SEND logged \"%1\", the browser was not started: %2")
                   .arg(QLatin1String(kPostingError), db::currentDatabaseFailureText());
        try {
            view.addToLog(std::string(kPostingError));
        } catch (...) {}
    }

    try {
        view.addToLog("> END " + formatLogStamp(clock, regional));
    } catch (...) {}
    try {
        view.disableSend();
    } catch (...) {}
}

}  // namespace kelvora::cycle
