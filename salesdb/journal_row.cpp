/*
 * Reads back one journal row that was listed before, using its store, exact timestamp and period
 * marker. A row counts only if it matches to the byte and its memo's piece 1 still starts with the
 * piece that was listed. runJournalRowRead logs the outcome, then shows an error box, a "gone" box
 * or the memo.
 */
#include "salesdb/journal_row.h"

#include <cstdio>

#include "diagnostics/log_categories.h"
#include "diagnostics/redaction.h"
#include "salesdb/period_marker.h"
#include "sql/failure_log.h"
#include "text/formats.h"
#include "text/pieces.h"
#include "text/sql_text.h"

namespace kelvora::salesdb {

namespace {

// "2005-05-01 09:05:07.0000": read the same in every dialect and under every
// regional setting, to the ten-thousandth that S_DATE holds.
std::string timestampLiteral(const Timestamp& t) {
    // Forty bytes hold the literal; snprintf cuts off anything longer, which can happen with
    // out-of-range fields.
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%04d", t.date.year, t.date.month, t.date.day,
                  t.hour, t.minute, t.second, t.fraction);
    return text;
}

QString keyForLog(const JournalRowKey& key) {
    return QStringLiteral("store \"%1\", date %2")
        .arg(diagnostics::logText(key.store), QString::fromLatin1(timestampLiteral(key.date).c_str()));
}

}  // namespace

// The four lines select on the period marker and on the key's store and exact timestamp.
std::vector<std::string> journalRowLines(const JournalRowKey& key) {
    return {
        "Select S_STORE, S_DATE, S_PERIOD, S_MEMO From Stk_PERIOD_CLOSE",
        "Where S_PERIOD=" + quoteSql(kPeriodMarker),
        "And S_STORE=" + quoteSql(key.store),
        "And S_DATE=" + quoteSql(timestampLiteral(key.date)),
    };
}

std::optional<std::string> readJournalRowMemo(SqlConnection& connection, const JournalRowKey& key) {
    std::unique_ptr<IResultRows> rows = connection.openReadOnlyQuery(journalRowLines(key));
    std::optional<std::string> memo;
    for (; !rows->eof(); rows->next()) {
        // The database compares CHAR values blank-padded and may round a
        // date; the row must be the listed one to the byte.
        if (rows->asText(0) != key.store || !(rows->asTimestamp(1) == key.date) || rows->asText(2) != kPeriodMarker ||
            rows->blobId(3) != key.memo)
            continue;
        std::string text = rows->asText(3);
        // rfind at 0 is a starts-with test. An empty listed piece matches any memo, and a mismatch
        // leaves the result empty.
        if (splitItem(text, ">", 1).rfind(key.listedPiece, 0) != 0) break;  // the memo was rewritten
        memo = std::move(text);
        break;
    }
    // The rows are closed on both the found and the not-found path before returning.
    rows->close();
    return memo;
}

std::string journalRowCaption(const JournalRowKey& key, const RegionalSettings& regional) {
    return "Store " + trimText(key.store) + ", " + formatDate(kPatternListingDate, key.date.date, regional);
}

// Splitting is on CR LF only, so a lone LF stays inside a line. "a\r\nb" gives "a" and "b",
// "a\r\n" gives just "a", and "" gives one empty line.
std::vector<std::string> memoLines(const std::string& memo) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = memo.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(memo.substr(start, end - start));
    if (start < memo.size() || lines.empty()) lines.push_back(memo.substr(start));
    return lines;
}

void runJournalRowRead(SqlConnection& connection, const JournalRowKey& key, IJournalRowView& view) {
    std::optional<std::string> memo;
    // Every exception is caught, so no failure leaves this function; the view shows
    // kJournalRowError instead.
    try {
        memo = readJournalRowMemo(connection, key);
    } catch (...) {
        qCWarning(diagnostics::lcSalesDb).noquote()
            << QStringLiteral("journal row of %1 not read: %2").arg(keyForLog(key), currentDatabaseFailureText());
        view.plainBox(std::string(kJournalRowError));
        return;
    }
    // An empty result means no row matched or the memo no longer starts with the listed piece.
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

}  // namespace kelvora::salesdb
