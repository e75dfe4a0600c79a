#pragma once
// Real Firebird databases for the tests: created fresh at a path (embedded
// engine) or at "localhost:" + path (the test server of tools/fbserver.sh),
// with the sales schema, and filled or read back without going through the
// code under test's higher layers.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/database_client.h"
#include "sql/sql_connection.h"
#include "sql/sql_query.h"
#include "tests/support/test_support.h"
#include "tools/demo_db/sales_schema.h"

namespace kelvora::test {

inline constexpr const char* kTestUser = "sysdba";
inline constexpr const char* kTestPassword = "orchardly";

// The server of this run: this machine's 3.0 server on 127.0.0.1:3050, or,
// with KELVORA_TEST_SERVER_VERSION=4, the 4.0 server of tools/fbserver4.sh
// on the port KELVORA_TEST_SERVER4_PORT names. True when it accepts connections.
bool testServerUp();
int testServerVersion();  // 3 or 4
// What goes before a server-side file path: "localhost:" or "localhost/PORT:".
std::string testServerPrefix();
// For a test executable that needs the server: returns when it is up;
// otherwise the executable fails when KELVORA_TEST_SERVER=1 is set (the
// server was meant to run) and is skipped (77) when it is not.
void requireTestServer();
// KELVORA_TEST_ON_SERVER=1: this run of an embedded test goes through the server.
bool testsRunOnServer();
// Where a test database at `path` is reached: the path itself (embedded), or
// through this run's server.
std::string testLocation(const std::string& path);

struct TestDatabase {
    std::string location;  // a file path or "localhost:" + path
    int dialect = 3;       // of the database and of the statements below
    demo::Credentials credentials{kTestUser, kTestPassword};

    // User, password and dialect; every other setting left to the client.
    db::OpenParams openParams() const;
    std::unique_ptr<db::IDatabaseClient> connect() const;
};

// Creates the database (never over an existing file). Throws DatabaseError.
TestDatabase createTestDatabase(const std::string& location, const demo::SchemaOptions& options = {},
                                const demo::Credentials& credentials = {kTestUser, kTestPassword});
// The same, or the whole test skipped when the engine cannot create it.
TestDatabase createTestDatabaseOrSkip(const std::string& location, const demo::SchemaOptions& options = {});
// The refusal's text when opening with `params` throws DatabaseError; nothing when it opens.
std::optional<std::string> openRefusal(db::IDatabaseClient& client, const db::OpenParams& params);

void insertPayments(const TestDatabase& db, const std::vector<demo::Payment>& payments);

// One payment; a null amount is NULL.
inline demo::Payment payment(const char* amount, CalendarDate date, const char* code = "CASH",
                             const char* store = "0000", const char* status = "NS") {
    demo::Payment p;
    p.amount = amount ? std::optional<std::string>(amount) : std::nullopt;
    p.closeDate.date = date;
    p.store = store;
    p.status = status;
    p.masCode = code;
    return p;
}

struct JournalRow {
    std::string store;  // as stored: CHAR(4), so padded with blanks
    db::Timestamp date;
    std::string period = "T";
    std::optional<std::string> memo;  // nullopt: NULL, or no S_MEMO column
    bool operator==(const JournalRow&) const = default;
};

// Any time of day; a memo only when the table has S_MEMO.
void insertJournalRow(const TestDatabase& db, const JournalRow& row);
// Every row, ordered by S_DATE then S_STORE.
std::vector<JournalRow> readJournalRows(const TestDatabase& db);

void runSql(const TestDatabase& db, const std::string& sql);

// The window's connection, opened on demand from the list the connect
// operation builds (with `extraLines` after it), and one query on it.
struct QuerySession {
    explicit QuerySession(const std::string& location, std::vector<std::string> extraLines = {});
    ~QuerySession();
    QuerySession(const QuerySession&) = delete;
    QuerySession& operator=(const QuerySession&) = delete;
    sql::SqlConnection connection;
    sql::SqlQuery query;  // declared after the connection: gone before it
};

// "2005-05-01" as a calendar date.
CalendarDate isoDate(const QString& text);
// Every row, each column as text (NULL as nullopt).
std::vector<std::vector<std::optional<std::string>>> querySql(const TestDatabase& db, const std::string& sql);

}  // namespace kelvora::test
