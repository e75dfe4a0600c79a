#include "salesdb/listing_runner.h"

#include "diagnostics/log_categories.h"
#include "sql/failure_log.h"

namespace kelvora::salesdb {

void runListing(SqlQuery& query, std::vector<std::string> lines, const ListingRun& run, IJournalListingView& view,
                const std::function<void(const IResultRows&)>& bindColumns,
                const std::function<bool(IResultRows&)>& addRow) {
    const QString name = QString::fromLatin1(run.name.data(), qsizetype(run.name.size()));
    const QString counted = QString::fromLatin1(run.lines.data(), qsizetype(run.lines.size()));
    view.clearList();
    query.setLines(std::move(lines));
    long listed = 0;
    try {
        query.open();
        IResultRows& rows = query.result();
        bindColumns(rows);
        while (!rows.eof()) {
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
                   .arg(counted, currentDatabaseFailureText());
        // Nothing reads the result afterwards; an open one would only keep
        // its read transaction going.
        query.close();
        view.plainBox(std::string(run.error));
        return;
    }
    query.close();
    qCInfo(diagnostics::lcSalesDb).noquote() << QStringLiteral("%1 listed %2 %3").arg(name).arg(listed).arg(counted);
}

}  // namespace kelvora::salesdb
