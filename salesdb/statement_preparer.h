#pragma once
// Statements prepared and never executed: the server parses them, checks
// tables, columns and kinds, and describes the result columns, while nothing
// is read or written. Used to check a database before the first day.

#include <memory>
#include <string>
#include <vector>

#include "salesdb/database_client.h"

namespace kelvora::salesdb {

struct PreparedColumn {
    std::string name;  // the column's alias
    ColumnKind kind = ColumnKind::Other;
};

class IStatementPreparer {
public:
    virtual ~IStatementPreparer() = default;
    // The result columns of `sql`. Throws DatabaseError with the server's text.
    virtual std::vector<PreparedColumn> prepare(const std::string& sql) = 0;
};

// An attachment of its own, opened with the same values and the same SQL
// dialect rule as the database client's. Throws DatabaseError.
std::unique_ptr<IStatementPreparer> openFirebirdPreparer(const OpenParams& params);

}  // namespace kelvora::salesdb
