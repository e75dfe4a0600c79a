#include "statements/journal_row.h"

#include <cstdio>

#include "statements/period_marker.h"
#include "text/pieces.h"
#include "text/sql_text.h"

namespace kelvora::statements {

// "2005-05-01 09:05:07.0000": read the same in every dialect and under every
// regional setting, to the ten-thousandth that S_DATE holds.
std::string timestampLiteral(const db::Timestamp& t) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%04d", t.date.year, t.date.month, t.date.day,
                  t.hour, t.minute, t.second, t.fraction);
    return text;
}

std::vector<std::string> journalRowLines(const JournalRowKey& key) {
    return {
        "Select S_STORE, S_DATE, S_PERIOD, S_MEMO From Stk_PERIOD_CLOSE",
        "Where S_PERIOD=" + quoteSql(kPeriodMarker),
        "And S_STORE=" + quoteSql(key.store),
        "And S_DATE=" + quoteSql(timestampLiteral(key.date)),
    };
}

std::optional<std::string> readJournalRowMemo(sql::SqlConnection& connection, const JournalRowKey& key) {
    std::unique_ptr<db::IResultRows> rows = connection.openReadOnlyQuery(journalRowLines(key));
    std::optional<std::string> memo;
    for (; !rows->eof(); rows->next()) {
        // The database compares CHAR values blank-padded and may round a
        // date; the row must be the listed one to the byte.
        if (rows->asText(0) != key.store || !(rows->asTimestamp(1) == key.date) || rows->asText(2) != kPeriodMarker ||
            rows->blobId(3) != key.memo)
            continue;
        std::string text = rows->asText(3);
        if (splitItem(text, ">", 1).rfind(key.listedPiece, 0) != 0) break;  // the memo was rewritten
        memo = std::move(text);
        break;
    }
    rows->close();
    return memo;
}

}  // namespace kelvora::statements
