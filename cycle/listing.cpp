/*
 * Runs a listing statement row by row into an IListingView and builds RETRV's line from a store, a
 * date and piece 1 of a memo. runListing takes the column binding and the per-row work as
 * callbacks. RETRV and the other listings therefore share one path to open, read, close, count and
 * report failure. Success and failure each write one line to the sales diagnostics log with the
 * count of lines listed.
 */
#include "cycle/listing.h"

#include "db/failure_log.h"
#include "diagnostics/log_categories.h"
#include "text/formats.h"
#include "text/pieces.h"

namespace kelvora::cycle {

void runListing(sql::SqlQuery& query, std::vector<std::string> lines, const ListingRun& run, IListingView& view,
                const std::function<void(const db::IResultRows&)>& bindColumns,
                const std::function<bool(db::IResultRows&)>& addRow) {
    const QString name = QString::fromLatin1(run.name.data(), qsizetype(run.name.size()));
    const QString counted = QString::fromLatin1(run.lines.data(), qsizetype(run.lines.size()));
    view.clearList();
    query.setLines(std::move(lines));
    long listed = 0;
    try {
        query.open();
        db::IResultRows& rows = query.result();
        bindColumns(rows);
        while (!rows.eof()) {
            // Only rows that addRow reports as listed are counted, so the logged count can be
            // lower than the rows read.
            if (addRow(rows)) ++listed;
            rows.next();
            // The window ignores GET Sales, SEND, UPDATE and the listings while
            // this runs, so nothing replaces the statement or closes the connection here.
            view.processPendingEvents();
        }
    } catch (...) {
        qCWarning(diagnostics::lcSalesDb).noquote()
            << QStringLiteral("%1 stopped with \"%2\" after %3 %4: %5")
                   .arg(name, QString::fromLatin1(run.error.data(), qsizetype(run.error.size())))
                   .arg(listed)
                   .arg(counted, db::currentDatabaseFailureText());
        // Nothing reads the result afterwards; an open one would only keep
        // its read transaction going.
        query.close();
        view.plainBox(std::string(run.error));
        return;
    }
    // The result is closed on success too, before the log line, so no read stays open after the
    // listing.
    query.close();
    qCInfo(diagnostics::lcSalesDb).noquote() << QStringLiteral("%1 listed %2 %3").arg(name).arg(listed).arg(counted);
}

std::string listingLine(const JournalRow& row, const RegionalSettings& regional) {
    return listingLine(row.store, row.date, splitItem(row.memo, ">", 1), regional);
}

std::string listingLine(const std::string& store, const db::Timestamp& date, std::string_view pieceOne,
                        const RegionalSettings& regional) {
    // The store is fitted to ten characters with blanks, which lines up the date column. The
    // reserve allows room for the date, " > " and the piece.
    std::string line = fitWidth(store, 10, ' ');
    line.reserve(line.size() + 16 + pieceOne.size());
    appendDate(line, kPatternListingDate, date.date, regional);
    line += " > ";
    line += pieceOne;
    return line;
}

}  // namespace kelvora::cycle
