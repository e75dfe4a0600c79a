#include "salesdb/listing_memo_head.h"

#include <array>

#include "diagnostics/log_categories.h"
#include "sql/failure_log.h"
#include "sql/sql_connection.h"
#include "text/pieces.h"

namespace kelvora::salesdb {

namespace {

const std::string kHeadLength = std::to_string(kMemoHeadLength + 1);

// Positions of the four listing columns, or nothing when one is missing or
// of another kind: the plain listing then tells that failure itself.
std::optional<std::array<int, 4>> findListingColumns(const IResultRows& rows) {
    std::array<int, 4> index{};
    const auto& columns = listingColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        index[i] = rows.columnIndex(columns[i].name);
        if (index[i] < 0) return std::nullopt;
        const ColumnKind kind = rows.columnKind(index[i]);
        if (kind != columns[i].kind && kind != columns[i].alsoAccepted) return std::nullopt;
    }
    return index;
}

// Where the head is exact: bytes as stored, whole.
bool connectionPassesBytes(const SqlConnection& connection) {
    try {
        const OpenParams params = openParamsFromList(connection.parameterList());
        return !params.settings.serverCharSet && params.blobSizeLimit <= 0;
    } catch (const DatabaseError&) {
        return false;
    }
}

void logFallback(const char* why) {
    qCInfo(diagnostics::lcSalesDb).noquote()
        << QStringLiteral("RETRV reads every memo with its own statement: %1").arg(QLatin1String(why));
}

}  // namespace

std::vector<std::string> memoHeadListingLines(const std::string& store, const CalendarDate& from,
                                              const CalendarDate& to) {
    std::vector<std::string> lines = journalListingLines(store, from, to);
    // The table's own columns first, so names find them as in "Select *";
    // the head and the key stand last, found by position.
    // A memo that fits is cast whole, which costs the engine far less than
    // a substring (a temporary blob); a longer one gives its first bytes.
    const std::string fits = std::to_string(kMemoHeadLength);
    lines[0] = "Select P.*, Case When Octet_Length(P.S_MEMO) <= " + fits + " Then Cast(P.S_MEMO As Varchar(" +
               kHeadLength + ")) Else Cast(Substring(P.S_MEMO From 1 For " + kHeadLength + ") As Varchar(" +
               kHeadLength + ")) End, P.RDB$DB_KEY";
    lines.insert(lines.begin() + 1, "From Stk_PERIOD_CLOSE P");
    return lines;
}

bool headGivesPieceOne(std::string_view head) {
    // The breaks of splitItem: ">", CR LF, CR, LF; a NUL ends the text.
    int breaks = 0;
    for (std::size_t i = 0; i < head.size(); ++i) {
        const char c = head[i];
        if (c == '\0') return true;
        if (c != '>' && c != '\r' && c != '\n') continue;
        if (++breaks == 2) return true;
        if (c == '\r') {
            // Where piece 1 begins depends on whether a LF follows.
            if (i + 1 == head.size()) return false;
            if (head[i + 1] == '\n') ++i;
        }
    }
    return false;
}

bool runMemoHeadListing(SqlQuery& query, const std::string& store, const CalendarDate& from, const CalendarDate& to,
                        IJournalListingView& view, const RegionalSettings& regional,
                        const std::function<void(JournalRowKey)>& rowListed) {
    if (!connectionPassesBytes(query.connection())) {
        logFallback("the connection converts or cuts memos");
        return false;
    }
    view.clearList();
    query.setLines(memoHeadListingLines(store, from, to));
    long listed = 0, opened = 0;
    try {
        query.open();
        IResultRows& rows = query.result();
        const auto index = findListingColumns(rows);
        const int head = rows.columnCount() - 2, key = rows.columnCount() - 1;
        if (!index || head < 4 || rows.columnKind(head) != ColumnKind::VarText) {
            query.close();
            logFallback("the journal's columns are not as expected");
            return false;
        }
        while (!rows.eof()) {
            ListedJournalRow r;
            r.row.store = rows.asText((*index)[0]);
            r.row.date = rows.asTimestamp((*index)[1]);
            r.row.period = rows.asText((*index)[2]);
            r.row.memo = rows.asText(head);
            if (r.row.memo.size() > kMemoHeadLength && !headGivesPieceOne(r.row.memo)) {
                r.row.memo = rows.asText((*index)[3]);
                ++opened;
            }
            if (!rows.isNull(key)) {
                std::string dbKey = rows.asText(key);
                if (!dbKey.empty() && dbKey.size() % 8 == 0) r.dbKey = std::move(dbKey);
            }
            view.appendLine(listingLine(r.row, regional));
            if (rowListed)
                rowListed(
                    {std::move(r.row.store), r.row.date, rows.blobId((*index)[3]), splitItem(r.row.memo, ">", 1)});
            ++listed;
            rows.next();
            view.processPendingEvents();
        }
    } catch (...) {
        const QString cause = currentDatabaseFailureText();
        query.close();
        if (query.connection().connected()) {
            // A failure of this statement or row that the plain listing
            // might not have: let it run.
            qCInfo(diagnostics::lcSalesDb).noquote()
                << QStringLiteral(
                       "RETRV reads every memo with its own statement: the memo-head statement failed "
                       "after %1 rows: %2")
                       .arg(listed)
                       .arg(cause);
            return false;
        }
        // Lost, or not to be opened: the plain listing meets the same
        // connection and fails with the lines read so far.
        qCWarning(diagnostics::lcSalesDb).noquote()
            << QStringLiteral("RETRV stopped with \"%1\" after %2 rows: %3")
                   .arg(QLatin1String(kListingError.data(), qsizetype(kListingError.size())))
                   .arg(listed)
                   .arg(cause);
        view.plainBox(std::string(kListingError));
        return true;
    }
    query.close();
    qCInfo(diagnostics::lcSalesDb).noquote()
        << QStringLiteral("RETRV listed %1 rows through memo heads, %2 memos read whole").arg(listed).arg(opened);
    return true;
}

}  // namespace kelvora::salesdb
