#include "cycle/retrv_memo_heads.h"

#include <array>
#include <optional>

#include "db/failure_log.h"
#include "diagnostics/log_categories.h"
#include "sql/sql_connection.h"
#include "statements/journal_listing.h"
#include "text/pieces.h"

namespace kelvora::cycle {

using statements::HeadCast;
using statements::kMemoHeadLength;

namespace {

// Positions of the four listing columns, or nothing when one is missing or
// of another kind: the plain listing then tells that failure itself.
std::optional<std::array<int, 4>> findListingColumns(const db::IResultRows& rows) {
    std::array<int, 4> index{};
    const auto& columns = statements::listingColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        index[i] = rows.columnIndex(columns[i].name);
        if (index[i] < 0) return std::nullopt;
        const db::ColumnKind kind = rows.columnKind(index[i]);
        if (kind != columns[i].kind && kind != columns[i].alsoAccepted) return std::nullopt;
    }
    return index;
}

// Where the head is exact: bytes as stored, whole.
bool connectionPassesBytes(const sql::SqlConnection& connection) {
    try {
        const db::OpenParams params = sql::openParamsFromList(connection.parameterList());
        return !params.settings.serverCharSet && params.blobSizeLimit <= 0;
    } catch (const db::DatabaseError&) {
        return false;
    }
}

void logFallback(const char* why) {
    qCInfo(diagnostics::lcSalesDb).noquote()
        << QStringLiteral("RETRV reads every memo with its own statement: %1").arg(QLatin1String(why));
}

}  // namespace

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

namespace {

// The passes of one listing over the statement in its forms.
class MemoHeadPass {
public:
    enum class End {
        Listed,       // every row listed
        HeadTooLong,  // the plain cast met a memo longer than the head
        Plain,        // the plain listing must run instead
        Failed,       // the listing's own failure was shown
    };

    MemoHeadPass(sql::SqlQuery& query, IListingView& view, const RegionalSettings& regional,
                 const std::function<void(statements::JournalRowKey)>& rowListed)
        : query_(query), view_(view), regional_(regional), rowListed_(rowListed) {}

    // Lists the rows. Rows the pass before listed stand in the list already:
    // those read again as they were are not listed again.
    End run(std::vector<std::string> lines, HeadCast cast);

    std::size_t shown() const { return shown_; }
    long opened() const { return opened_; }

private:
    void list(statements::JournalRowKey key);
    // The list shows rows other than those read: it starts again from the
    // first `matched` of those listed before.
    void relist(std::vector<statements::JournalRowKey>& before, std::size_t matched);
    End failed(HeadCast cast, bool truncation);
    void logFailure(const char* what, const QString& cause) const;

    sql::SqlQuery& query_;
    IListingView& view_;
    const RegionalSettings& regional_;
    const std::function<void(statements::JournalRowKey)>& rowListed_;
    // Only a pass that may fail on a long memo keeps its rows' keys, for
    // the pass after it.
    bool keep_ = false;
    std::vector<statements::JournalRowKey> kept_;
    std::size_t shown_ = 0;  // lines in the list
    long read_ = 0, opened_ = 0;
};

void MemoHeadPass::list(statements::JournalRowKey key) {
    view_.appendLine(listingLine(key.store, key.date, key.listedPiece, regional_));
    ++shown_;
    if (keep_) kept_.push_back(key);
    if (rowListed_) rowListed_(std::move(key));
}

void MemoHeadPass::relist(std::vector<statements::JournalRowKey>& before, std::size_t matched) {
    view_.clearList();
    shown_ = 0;
    for (std::size_t i = 0; i < matched; ++i) list(std::move(before[i]));
}

void MemoHeadPass::logFailure(const char* what, const QString& cause) const {
    qCInfo(diagnostics::lcSalesDb).noquote()
        << QStringLiteral("RETRV reads every memo with its own statement: %1 after %2 rows: %3")
               .arg(QLatin1String(what))
               .arg(read_)
               .arg(cause);
}

// Inside the handler of the statement's or a row's failure.
MemoHeadPass::End MemoHeadPass::failed(HeadCast cast, bool truncation) {
    const QString cause = db::currentDatabaseFailureText();
    query_.close();
    if (!query_.connection().connected()) {
        // Lost, or not to be opened: the plain listing would meet the same
        // connection and fail with the lines read so far.
        qCWarning(diagnostics::lcSalesDb).noquote()
            << QStringLiteral("RETRV stopped with \"%1\" after %2 rows: %3")
                   .arg(QLatin1String(kListingError.data(), qsizetype(kListingError.size())))
                   .arg(shown_)
                   .arg(cause);
        view_.plainBox(std::string(kListingError));
        return End::Failed;
    }
    if (cast == HeadCast::Plain && truncation) {
        logFailure("a memo is longer than its head; the memo is measured first", cause);
        return End::HeadTooLong;
    }
    // A failure of this statement or row that the plain listing might not
    // have: let it run.
    logFailure("the memo-head statement failed", cause);
    return End::Plain;
}

MemoHeadPass::End MemoHeadPass::run(std::vector<std::string> lines, HeadCast cast) {
    std::vector<statements::JournalRowKey> before = std::move(kept_);
    kept_.clear();
    keep_ = cast == HeadCast::Plain;
    std::size_t matched = 0;  // rows read again as listed
    bool replaying = !before.empty();
    read_ = 0;
    opened_ = 0;
    query_.setLines(std::move(lines));
    try {
        query_.open();
        db::IResultRows& rows = query_.result();
        const auto index = findListingColumns(rows);
        const int head = rows.columnCount() - 1;
        if (!index || head < 4 || rows.columnKind(head) != db::ColumnKind::VarText) {
            query_.close();
            logFallback("the journal's columns are not as expected");
            return End::Plain;
        }
        while (!rows.eof()) {
            statements::JournalRowKey key;
            key.store = rows.asText((*index)[0]);
            key.date = rows.asTimestamp((*index)[1]);
            std::string memo = rows.asText(head);
            if (memo.size() > kMemoHeadLength && !headGivesPieceOne(memo)) {
                memo = rows.asText((*index)[3]);
                ++opened_;
            }
            key.memo = rows.blobId((*index)[3]);
            key.listedPiece = splitItem(memo, ">", 1);
            ++read_;
            if (replaying && matched < before.size() && before[matched] == key) {
                ++matched;
            } else {
                if (replaying && matched < before.size()) relist(before, matched);
                replaying = false;
                list(std::move(key));
            }
            rows.next();
            view_.processPendingEvents();
        }
    } catch (const db::DatabaseError& e) {
        return failed(cast, e.sqlState() == "22001");
    } catch (...) {
        return failed(cast, false);
    }
    query_.close();
    // Fewer rows than listed before: the list must lose the others.
    if (replaying && matched < before.size()) relist(before, matched);
    return End::Listed;
}

}  // namespace

bool retrvMemoHeads(sql::SqlQuery& query, const std::string& store, const CalendarDate& from, const CalendarDate& to,
                    IListingView& view, const RegionalSettings& regional,
                    const std::function<void(statements::JournalRowKey)>& rowListed, MemoHeadMemory* memory) {
    if (!connectionPassesBytes(query.connection())) {
        logFallback("the connection converts or cuts memos");
        return false;
    }
    view.clearList();
    MemoHeadPass pass(query, view, regional, rowListed);
    HeadCast cast = memory && memory->memoLongerThanHead ? HeadCast::Guarded : HeadCast::Plain;
    MemoHeadPass::End end = pass.run(statements::memoHeadListingLines(store, from, to, cast), cast);
    if (end == MemoHeadPass::End::HeadTooLong) {
        if (memory) memory->memoLongerThanHead = true;
        cast = HeadCast::Guarded;
        end = pass.run(statements::memoHeadListingLines(store, from, to, cast), cast);
    }
    if (end == MemoHeadPass::End::Plain) return false;
    if (end == MemoHeadPass::End::Listed)
        qCInfo(diagnostics::lcSalesDb).noquote()
            << QStringLiteral("RETRV listed %1 rows through memo heads, %2 memos read whole")
                   .arg(pass.shown())
                   .arg(pass.opened());
    return true;
}

}  // namespace kelvora::cycle
