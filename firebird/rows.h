#pragma once
// The rows of one open query on the Firebird OO API.

#include <firebird/Interface.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database_client.h"
#include "firebird/handles.h"

namespace kelvora::firebird {

class FirebirdRows;

// What rows need of the connection that opened them.
class RowsOwner {
public:
    virtual void forget(FirebirdRows* rows) noexcept = 0;
    // Closes a lost attachment (and these rows with it), so that the next
    // statement opens a new one instead of failing on the dead one for ever.
    virtual void dropLostConnection(Firebird::IStatus* status) noexcept = 0;

protected:
    ~RowsOwner() = default;
};

struct Column {
    std::string alias;
    unsigned type = 0;
    int subType = 0;
    int scale = 0;
    unsigned length = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
    db::ColumnKind kind = db::ColumnKind::Other;
};

// The columns of a statement's output message.
std::vector<Column> describeColumns(Status& st, Firebird::IMessageMetadata* metadata);

struct RowsOptions {
    bool trimChar = false;
    std::int64_t blobLimitBytes = -1;  // -1: no limit
};

// Owns its cursor, statement and transaction until closed; closing commits
// the transaction (or its work so far, when shared), unless a fetch failed:
// a failed statement rolls back what it started.
class FirebirdRows final : public db::IResultRows {
public:
    struct Handles {
        Firebird::IAttachment* attachment = nullptr;  // not owned
        StatementTransaction transaction;
        Statement statement;
        Metadata metadata;
        Cursor cursor;
    };

    FirebirdRows(RowsOwner* owner, Handles handles, std::vector<Column> columns, unsigned messageLength,
                 RowsOptions options);
    ~FirebirdRows() override { close(); }
    FirebirdRows(const FirebirdRows&) = delete;
    FirebirdRows& operator=(const FirebirdRows&) = delete;

    // Moves to the next row. Throws DatabaseError.
    void fetch();

    bool eof() const override { return eof_; }
    void next() override {
        if (!eof_) fetch();
    }
    int columnCount() const override { return static_cast<int>(columns_.size()); }
    int columnIndex(std::string_view name) const override;
    db::ColumnKind columnKind(int column) const override { return info(column).kind; }
    bool isNull(int column) const override;
    std::string asText(int column) const override;
    double asDouble(int column) const override;
    db::Timestamp asTimestamp(int column) const override;
    std::optional<std::uint64_t> blobId(int column) const override;
    void close() noexcept override;

private:
    const Column& info(int column) const;
    const unsigned char* row() const;
    std::string readBlob(ISC_QUAD id) const;
    // Turns the client's exception into a DatabaseError, closing a lost attachment.
    [[noreturn]] void fail(const Firebird::FbException& e) const;

    RowsOwner* owner_;
    Handles h_;
    std::vector<Column> columns_;
    std::vector<unsigned char> buffer_;
    mutable std::vector<char> segment_;  // for reading blobs
    // One status for every row: a new one for each fetch and blob cost as much
    // as the conversions of a listed row.
    mutable Status status_;
    RowsOptions options_;
    bool eof_ = true;
    bool closed_ = false;
    bool failed_ = false;  // a fetch failed
};

}  // namespace kelvora::firebird
