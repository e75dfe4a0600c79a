#pragma once
// What the program asks of the database client: open with a location, user,
// password and the settings the connection's parameter list yields; run
// queries with result rows and statements with named parameters; each
// statement is committed on its own as soon as it succeeds.
//
// Every refusal is a DatabaseError carrying the client's own text. Callers
// never show that text; they report with fixed messages of their own.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/date_time.h"

namespace kelvora::db {

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // A refusal by the engine: its SQLSTATE ("42S02") and error code (335544580).
    DatabaseError(const std::string& text, std::string_view sqlState, std::int64_t engineCode)
        : std::runtime_error(text), engineCode_(engineCode) {
        sqlState.copy(sqlState_, sizeof sqlState_ - 1);
    }
    std::string_view sqlState() const noexcept { return sqlState_; }  // empty when none
    std::int64_t engineCode() const noexcept { return engineCode_; }  // 0 when none

private:
    char sqlState_[6] = {};  // a fixed array keeps copying the error free of throws
    std::int64_t engineCode_ = 0;
};

// The error's text with the engine's codes, which the text alone does not
// always tell apart, for the log and for support:
// "... [SQLSTATE 42S22, error code 335544569]"; the text alone when it has none.
std::string textWithEngineCodes(const DatabaseError& error);

enum class TransIsolation { ReadCommitted, RepeatableRead, DirtyRead };

// Settings handed to the client before opening; an absent one takes the
// client's default.
struct ClientSettings {
    std::optional<std::string> roleName;
    std::optional<bool> waitOnLocks;
    std::optional<bool> commitRetain;
    std::optional<bool> trimChar;
    std::optional<std::string> serverCharSet;
    std::optional<int> sqlDialect;
    std::optional<TransIsolation> isolation;
    bool operator==(const ClientSettings&) const = default;
};

struct OpenParams {
    std::string errorResourceFile;
    ClientSettings settings;
    std::string database;  // a file path (embedded engine) or host:path (server)
    std::string userName;
    std::string password;
    std::int64_t blobSizeLimit = -1;  // -1: no limit
    bool operator==(const OpenParams&) const = default;
};

struct Timestamp {
    CalendarDate date;
    int hour = 0, minute = 0, second = 0;
    int fraction = 0;  // ten-thousandths of a second
    bool operator==(const Timestamp&) const = default;
};

// How a result column is delivered.
enum class ColumnKind {
    FixedText,
    VarText,
    TextBlob,
    Blob,
    Integer,
    FixedPoint,
    Float,
    Timestamp,
    Date,
    Time,
    Boolean,
    Other
};

// Rows of an open query. The first row, if any, is current after opening.
class IResultRows {
public:
    virtual ~IResultRows() = default;
    virtual bool eof() const = 0;  // no current row: empty result or past the last
    virtual void next() = 0;
    virtual int columnCount() const = 0;
    virtual int columnIndex(std::string_view name) const = 0;  // -1 when missing; case-insensitive
    virtual ColumnKind columnKind(int column) const = 0;
    virtual bool isNull(int column) const = 0;
    virtual std::string asText(int column) const = 0;  // text blobs read whole
    virtual double asDouble(int column) const = 0;     // NULL reads as 0
    virtual Timestamp asTimestamp(int column) const = 0;
    // A blob column's id without reading the blob; nothing when NULL. The id
    // names the row's blob for as long as the row keeps it, so it tells rows
    // apart that agree in every other column.
    virtual std::optional<std::uint64_t> blobId(int column) const = 0;
    virtual void close() noexcept = 0;  // commits its transaction; a read-only one is rolled back
};

// A result column of a statement prepared and never run.
struct PreparedColumn {
    std::string name;  // the column's alias
    ColumnKind kind = ColumnKind::Other;
};

enum class ParamKind { Date, Text, Memo };

struct ParamValue {
    std::string name;  // without the colon
    ParamKind kind = ParamKind::Text;
    std::string text;   // Text and Memo
    CalendarDate date;  // Date: the calendar date only
};

// One attachment.
class IDatabaseClient {
public:
    virtual ~IDatabaseClient() = default;
    virtual void open(const OpenParams& params) = 0;
    virtual bool isOpen() const = 0;
    // The version text of the engine the open attachment reached
    // ("LI-V4.0.5.3140 Firebird 4.0"); empty when closed or not told.
    virtual std::string engineVersion() const = 0;
    // The open database's SQL dialect (1 or 3), in which the engine reads the
    // statements it runs for a statement (EXECUTE STATEMENT), and the dialect
    // the client's own statements are read in; 0 when closed or not told.
    virtual int databaseDialect() const = 0;
    virtual int statementDialect() const = 0;
    virtual std::unique_ptr<IResultRows> openQuery(const std::string& sql) = 0;
    // The same in a read-only transaction of its own (also with CommitRetain):
    // the server refuses any write the statement would make.
    virtual std::unique_ptr<IResultRows> openReadOnlyQuery(const std::string& sql) = 0;
    virtual void execute(const std::string& sql, const std::vector<ParamValue>& params) = 0;
    // Prepares `sql` without running it, in a read-only transaction that is
    // rolled back: the server checks tables, columns and kinds while nothing
    // is read or written. The result columns; throws DatabaseError.
    virtual std::vector<PreparedColumn> prepareOnly(const std::string& sql) = 0;
    // Closes every result still open, then the attachment; reports nothing.
    virtual void close() noexcept = 0;
};

// The engine's code for "Data type unknown": the server sent a type the
// client library cannot describe.
inline constexpr std::int64_t kDataTypeUnknown = 335544573;

}  // namespace kelvora::db
