/*
 * Holds a query's text lines and its open result. Each change to the lines, and each open, first
 * closes any result still open, so a result always belongs to the current text.
 */
#include "sql/sql_query.h"

namespace kelvora::sql {

void SqlQuery::clear() {
    close();
    lines_.clear();
}

void SqlQuery::addLine(std::string line) {
    close();
    lines_.push_back(std::move(line));
}

void SqlQuery::setLines(std::vector<std::string> lines) {
    close();
    lines_ = std::move(lines);
}

void SqlQuery::open() {
    close();
    result_ = connection_.openQuery(lines_);
}

db::IResultRows& SqlQuery::result() {
    if (!result_) throw db::DatabaseError("query is not open");
    return *result_;
}

void SqlQuery::close() noexcept {
    if (result_) {
        // The rows are closed before the pointer is dropped; result_ then stays null, so active()
        // is false and a second close does nothing.
        result_->close();
        result_.reset();
    }
}

}  // namespace kelvora::sql
