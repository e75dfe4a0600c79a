/*
 * Builds the statements that read and write the STK_PERIOD_CLOSE journal and runs the RETRV
 * listing over it. The already-sent query and the listing put store, dates and the period marker
 * into the text as quoted literals, while the insert passes its four values as named parameters.
 * runJournalListing gives runListing the six listing lines, a binder that finds the four column
 * positions once into an index array both callbacks share, and a row callback that reads through
 * those positions and appends one formatted line per row. runListing closes the statement whether
 * the run ends normally or fails, and on failure logs the cause before showing the run's fixed
 * error.
 */
#include "salesdb/period_close_journal.h"

#include <array>

#include "diagnostics/log_categories.h"
#include "salesdb/failure_log.h"
#include "text/formats.h"
#include "text/sql_text.h"
#include "text/uni_MESSAGE.h"

namespace kelvora::salesdb {

namespace {

// A std::string copy of the marker, built once and used by the already-sent query, the listing and
// the insert, so all three look for the same S_PERIOD value.
const std::string kMarker(kPeriodMarker);

// listingColumns returns a function-local static, so this reference stays valid for the program's
// lifetime.
const auto& kListingColumns = listingColumns();

// Column positions of the four fields in the open result.
std::array<int, 4> bindListingColumns(const IResultRows& rows) {
    // Throws DatabaseError on a missing or mistyped column; called inside runListing's try, that
    // ends the listing with its error box before any row is listed.
    std::array<int, 4> index{};
    for (std::size_t i = 0; i < kListingColumns.size(); ++i) {
        const auto& column = kListingColumns[i];
        index[i] = rows.columnIndex(column.name);
        if (index[i] < 0) {
            throw DatabaseError("field not found: " + std::string(column.name));
        }
        const ColumnKind kind = rows.columnKind(index[i]);
        // Either kind passes: S_STORE may come as FixedText or VarText, while S_DATE and S_MEMO
        // name the same kind twice and so accept only one.
        if (kind != column.kind && kind != column.alsoAccepted) {
            throw DatabaseError("type mismatch for field " + std::string(column.name));
        }
    }
    return index;
}

}  // namespace

const std::array<ListingColumn, 4>& listingColumns() {
    // The order here fixes the positions callers read by: 0 store, 1 date, 2 period, 3 memo.
    static constexpr std::array<ListingColumn, 4> columns{{
        {"S_STORE", ColumnKind::FixedText, ColumnKind::VarText},
        {"S_DATE", ColumnKind::Timestamp, ColumnKind::Timestamp},
        {"S_PERIOD", ColumnKind::FixedText, ColumnKind::VarText},
        {"S_MEMO", ColumnKind::TextBlob, ColumnKind::TextBlob},
    }};
    return columns;
}

std::string alreadySentQuery(const std::string& store, const CalendarDate& salesDate) {
    // runGetSales only asks whether a row comes back, so the selected columns do not matter.
    return "Select * From Stk_Period_CLOSE Where S_Store=" + quoteSql(store) +
           " And S_DATE=" + quoteSql(sqlDateText(salesDate)) + " AND S_PERIOD=" + quoteSql(kMarker);
}

const std::vector<std::string>& journalInsertLines() {
    static const std::vector<std::string> lines{
        "INSERT INTO STK_PERIOD_CLOSE (S_DATE,S_PERIOD,S_MEMO,S_STORE)",
        "VALUES (:S_DATE,:S_PERIOD,:S_MEMO,:S_STORE)",
    };
    return lines;
}

std::vector<ParamValue> journalInsertParams(const CalendarDate& salesDate, const std::string& memo,
                                            const std::string& store) {
    // Names and kinds must match the :placeholders of journalInsertLines; the memo goes as a Memo
    // parameter, the marker and store as text.
    std::vector<ParamValue> params(4);
    params[0].name = "S_DATE";
    params[0].kind = ParamKind::Date;
    params[0].date = salesDate;
    params[1].name = "S_PERIOD";
    params[1].kind = ParamKind::Text;
    params[1].text = kMarker;
    params[2].name = "S_MEMO";
    params[2].kind = ParamKind::Memo;
    params[2].text = memo;
    params[3].name = "S_STORE";
    params[3].kind = ParamKind::Text;
    params[3].text = store;
    return params;
}

std::vector<std::string> journalListingLines(const std::string& store, const CalendarDate& from,
                                             const CalendarDate& to) {
    // Both date bounds are inclusive. memoHeadListingLines replaces the first element and inserts
    // its own From after it, so the Select must stay first.
    return {
        "Select * From Stk_PERIOD_CLOSE",           "Where S_PERIOD=" + quoteSql(kMarker),
        "And S_STORE=" + quoteSql(store),           "And S_DATE>=" + quoteSql(sqlDateText(from)),
        "And S_DATE<=" + quoteSql(sqlDateText(to)), "ORDER by S_DATE",
    };
}

std::string listingLine(const JournalRow& row, const RegionalSettings& regional) {
    // A store of "0001" becomes "0001" and six blanks, so the dates start in the same column on
    // every line.
    return FitWidth(row.store, 10, ' ') + formatDate(kPatternListingDate, row.date.date, regional) + " > " +
           SplitItem(row.memo, ">", 1);
}

void runListing(SqlQuery& query, std::vector<std::string> lines, const ListingRun& run, IJournalListingView& view,
                const std::function<void(const IResultRows&)>& bindColumns,
                const std::function<bool(IResultRows&)>& addRow) {
    const QString name = QString::fromLatin1(run.name.data(), qsizetype(run.name.size()));
    const QString counted = QString::fromLatin1(run.lines.data(), qsizetype(run.lines.size()));
    // Cleared before the open, so a failure leaves the lines read so far, or none, under the error
    // box.
    view.clearList();
    query.setLines(std::move(lines));
    long listed = 0;
    try {
        query.open();
        IResultRows& rows = query.result();
        bindColumns(rows);
        while (!rows.eof()) {
            // Counts only rows addRow reports as listed; that count goes to the diagnostics log
            // either way.
            if (addRow(rows)) ++listed;
            rows.next();
            // The window ignores GET Sales, SEND, UPDATE and the listings while
            // this runs, so nothing replaces the statement or closes the connection here.
            view.processPendingEvents();
        }
    } catch (...) {
        // catch (...) also takes the binder's DatabaseError and anything the view's callbacks
        // throw.
        qCWarning(diagnostics::lcSalesDb).noquote()
            << QStringLiteral("%1 stopped with \"%2\" after %3 %4: %5")
                   .arg(name, QString::fromLatin1(run.error.data(), qsizetype(run.error.size())))
                   .arg(listed)
                   .arg(counted, currentFailureText());
        // Nothing reads the result afterwards; an open one would only keep
        // its read transaction going.
        query.close();
        view.plainBox(std::string(run.error));
        return;
    }
    query.close();
    qCInfo(diagnostics::lcSalesDb).noquote() << QStringLiteral("%1 listed %2 %3").arg(name).arg(listed).arg(counted);
}

void runJournalListing(SqlQuery& SQL_GetLog, const std::string& store, const CalendarDate& from, const CalendarDate& to,
                       IJournalListingView& view, const RegionalSettings& regional) {
    // Shared by reference: the binder fills it once before the first row, and every addRow call
    // reads the positions found in this same result.
    std::array<int, 4> index{};
    runListing(
        SQL_GetLog, journalListingLines(store, from, to), {"RETRV", kListingError, "rows"}, view,
        [&](const IResultRows& rows) { index = bindListingColumns(rows); },
        [&](IResultRows& rows) {
            JournalRow row;
            row.store = rows.asText(index[0]);
            row.date = rows.asTimestamp(index[1]);
            row.period = rows.asText(index[2]);
            // The memo is read whole for every row, though the line shows only one piece of it.
            row.memo = rows.asText(index[3]);
            view.appendLine(listingLine(row, regional));
            return true;
        });
}

}  // namespace kelvora::salesdb
