/*
 * Reads one journal row's memo again by its key and passes it to the view, or passes a fixed box
 * text when the read throws or finds no row. journalRowCaption and memoLines format what that view
 * shows. journalRow catches every failure and logs the store, the date and the cause under the
 * sales-database category.
 */
#include "cycle/journal_row.h"

#include <optional>

#include "db/failure_log.h"
#include "diagnostics/log_categories.h"
#include "diagnostics/redaction.h"
#include "text/formats.h"
#include "text/sql_text.h"

namespace kelvora::cycle {

namespace {

QString keyForLog(const statements::JournalRowKey& key) {
    return QStringLiteral("store \"%1\", date %2")
        .arg(diagnostics::logText(key.store), QString::fromLatin1(statements::timestampLiteral(key.date).c_str()));
}

}  // namespace

std::string journalRowCaption(const statements::JournalRowKey& key, const RegionalSettings& regional) {
    return "Store " + trimText(key.store) + ", " + formatDate(kPatternListingDate, key.date.date, regional);
}

std::vector<std::string> memoLines(const std::string& memo) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Cuts only at CR LF, so a lone CR or LF stays inside its line. For "a\r\nb\r\n" the lines are
    // "a" and "b". Once the loop ends, start equals the size, so no empty last line is added.
    for (std::size_t end; (end = memo.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(memo.substr(start, end - start));
    // An empty memo still gives one empty line, because lines is empty here.
    if (start < memo.size() || lines.empty()) lines.push_back(memo.substr(start));
    return lines;
}

void journalRow(sql::SqlConnection& connection, const statements::JournalRowKey& key, IJournalRowView& view) {
    std::optional<std::string> memo;
    try {
        memo = statements::readJournalRowMemo(connection, key);
    } catch (...) {
        qCWarning(diagnostics::lcSalesDb).noquote()
            << QStringLiteral("journal row of %1 not read: %2").arg(keyForLog(key), db::currentDatabaseFailureText());
        view.plainBox(std::string(kJournalRowError));
        return;
    }
    // An empty optional means no row matched the key, so the row is reported as gone or changed.
    if (!memo) {
        qCWarning(diagnostics::lcSalesDb).noquote()
            << QStringLiteral("journal row of %1 is gone or changed since it was listed").arg(keyForLog(key));
        view.plainBox(std::string(kJournalRowGone));
        return;
    }
    qCInfo(diagnostics::lcSalesDb).noquote()
        << QStringLiteral("journal row of %1 read: %2 bytes").arg(keyForLog(key)).arg(memo->size());
    view.showMemo(key, *memo);
}

}  // namespace kelvora::cycle
