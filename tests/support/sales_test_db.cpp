/*
 * Connects the tests to a Firebird test server and to the databases they make on it. Environment
 * variables choose everything: KELVORA_TEST_SERVER_VERSION picks version 3 on port 3050 or version
 * 4 on the port in KELVORA_TEST_SERVER4_PORT, KELVORA_TEST_ON_SERVER=1 routes plain paths through
 * that server, and KELVORA_TEST_SERVER=1 turns a missing server or a failed database creation into
 * an immediate failing exit instead of a skip. TestDatabase holds a location, a dialect and
 * credentials; each helper that takes one opens its own client through connect, does one thing and
 * closes it, while QuerySession keeps one connection and query for its whole life.
 */
#include "tests/support/sales_test_db.h"

#include <QDate>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "firebird/firebird_client.h"
#include "firebird/location.h"
#include "tests/support/test_support.h"

namespace kelvora::test {

namespace {

// The server a run of a test is meant for: KELVORA_TEST_SERVER_VERSION picks
// a row of the test suite's server table; 3, this machine's own, when unset.
int serverVersion() {
    const char* v = std::getenv("KELVORA_TEST_SERVER_VERSION");
    // Only exactly "4" selects version 4; any other value, "3" or anything else, gives 3.
    return v && std::strcmp(v, "4") == 0 ? 4 : 3;
}

// 3050 for this machine's server; the 4.0 server's port is told by
// tools/fbserver4.sh through KELVORA_TEST_SERVER4_PORT. 0 when unknown.
int serverPort() {
    if (serverVersion() == 3) return 3050;
    const char* p = std::getenv("KELVORA_TEST_SERVER4_PORT");
    // atoi gives 0 for text that is no number, and the range check turns 0, negative or too large
    // values into 0, which testServerUp treats as no server.
    const int port = p ? std::atoi(p) : 0;
    return port > 0 && port < 65536 ? port : 0;
}

}  // namespace

// A port of 0 answers false without opening a socket; otherwise it is the same loopback connect
// probe as anywhere else.
bool testServerUp() {
    const int port = serverPort();
    if (port == 0) return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return up;
}

int testServerVersion() { return serverVersion(); }

std::string testServerPrefix() {
    // Port 3050 gets the short form without a port; any other port is written out, e.g.
    // "localhost/3060:".
    if (serverPort() == 3050) return "localhost:";
    return "localhost/" + std::to_string(serverPort()) + ":";
}

void requireTestServer() {
    if (testServerUp()) return;
    const std::string what = serverVersion() == 3 ? std::string("no Firebird server answers on localhost:3050")
                                                  : "no Firebird 4.0 server answers on the port that "
                                                    "KELVORA_TEST_SERVER4_PORT names (tools/fbserver4.sh start)";
    const char* required = std::getenv("KELVORA_TEST_SERVER");
    // Only exactly "1" turns the missing server into an immediate failing exit; anything else
    // skips.
    if (required && std::strcmp(required, "1") == 0) {
        std::fprintf(stderr, "FAIL: KELVORA_TEST_SERVER=1 but %s\n", what.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    skipAll(what.c_str());
}

bool testsRunOnServer() {
    const char* v = std::getenv("KELVORA_TEST_ON_SERVER");
    return v && std::strcmp(v, "1") == 0;
}

std::string testLocation(const std::string& path) {
    // Local runs use the path as given; server runs first require the server, so a missing one
    // skips or fails before any database work.
    if (!testsRunOnServer()) return path;
    requireTestServer();
    return testServerPrefix() + path;
}

db::OpenParams TestDatabase::openParams() const {
    // Only these four fields are set; the rest keep OpenParams's defaults.
    db::OpenParams p;
    p.database = location;
    p.userName = credentials.user;
    p.password = credentials.password;
    p.settings.sqlDialect = dialect;
    return p;
}

std::unique_ptr<db::IDatabaseClient> TestDatabase::connect() const {
    auto client = firebird::makeFirebirdClient();
    // If open throws, the client is destroyed on the way out and nothing is returned.
    client->open(openParams());
    return client;
}

TestDatabase createTestDatabase(const std::string& location, const demo::SchemaOptions& options,
                                const demo::Credentials& credentials) {
    // A run through a server reaches a plain path's file there.
    const std::string where = firebird::isServerLocation(location) ? location : testLocation(location);
    // Creation uses the same location that the returned TestDatabase then keeps, so later connects
    // reach the same file.
    demo::createSalesDatabase(where, options, credentials);
    return TestDatabase{where, options.dialect, credentials};
}

TestDatabase createTestDatabaseOrSkip(const std::string& location, const demo::SchemaOptions& options) {
    try {
        return createTestDatabase(location, options);
    } catch (const std::exception& e) {
        const std::string why = std::string("cannot create a test database: ") + e.what();
        const char* required = std::getenv("KELVORA_TEST_SERVER");
        // Only a run through a server with KELVORA_TEST_SERVER=1 fails hard; a local run skips
        // even when that variable is set.
        if (testsRunOnServer() && required && std::strcmp(required, "1") == 0) {
            std::fprintf(stderr, "FAIL: %s\n", why.c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
        skipAll(why.c_str());
    }
}

// Gives the refusal message, or nullopt when the open succeeded; exceptions other than
// DatabaseError propagate.
std::optional<std::string> openRefusal(db::IDatabaseClient& client, const db::OpenParams& params) {
    try {
        client.open(params);
    } catch (const db::DatabaseError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

void insertPayments(const TestDatabase& db, const std::vector<demo::Payment>& payments) {
    demo::insertPayments(db.location, db.dialect, payments, db.credentials);
}

namespace {

// Example: 2005-05-02 09:05:07 with fraction 5 gives "CAST('2005-05-02 09:05:07.0005' AS
// TIMESTAMP)"; the fraction is always padded to four digits.
std::string timestampLiteral(const db::Timestamp& t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "CAST('%04d-%02d-%02d %02d:%02d:%02d.%04d' AS TIMESTAMP)", t.date.year,
                  t.date.month, t.date.day, t.hour, t.minute, t.second, t.fraction);
    return buffer;
}

// Each single quote is doubled inside the literal: it's becomes 'it''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

}  // namespace

void insertJournalRow(const TestDatabase& db, const JournalRow& row) {
    auto client = db.connect();
    // Store, date and period are written as literals; only the memo goes as a parameter, and its
    // column is named only when the row has one, so a row without memo leaves S_MEMO to the
    // column's default.
    std::string sql = "INSERT INTO STK_PERIOD_CLOSE (S_STORE, S_DATE, S_PERIOD";
    std::string values = quoted(row.store) + ", " + timestampLiteral(row.date) + ", " + quoted(row.period);
    std::vector<db::ParamValue> params;
    if (row.memo) {
        sql += ", S_MEMO";
        values += ", :S_MEMO";
        params.push_back(db::ParamValue{"S_MEMO", db::ParamKind::Memo, *row.memo, {}});
    }
    client->execute(sql + ") VALUES (" + values + ")", params);
    client->close();
}

std::vector<JournalRow> readJournalRows(const TestDatabase& db) {
    auto client = db.connect();
    // Rows come back ordered by date, then store, so comparisons see a stable order except for
    // rows equal in both.
    auto rows = client->openQuery("SELECT * FROM STK_PERIOD_CLOSE ORDER BY S_DATE, S_STORE");
    const int store = rows->columnIndex("S_STORE");
    const int date = rows->columnIndex("S_DATE");
    const int period = rows->columnIndex("S_PERIOD");
    // Only the memo column is checked for existence: a table without S_MEMO yields rows without
    // memo, while the other three are assumed present.
    const int memo = rows->columnIndex("S_MEMO");
    std::vector<JournalRow> out;
    for (; !rows->eof(); rows->next()) {
        JournalRow r;
        r.store = rows->asText(store);
        r.date = rows->asTimestamp(date);
        r.period = rows->asText(period);
        if (memo >= 0 && !rows->isNull(memo)) r.memo = rows->asText(memo);
        out.push_back(std::move(r));
    }
    rows->close();
    client->close();
    return out;
}

void runSql(const TestDatabase& db, const std::string& sql) {
    auto client = db.connect();
    client->execute(sql, {});
    client->close();
}

std::vector<std::vector<std::optional<std::string>>> querySql(const TestDatabase& db, const std::string& sql) {
    auto client = db.connect();
    auto rows = client->openQuery(sql);
    std::vector<std::vector<std::optional<std::string>>> out;
    for (; !rows->eof(); rows->next()) {
        std::vector<std::optional<std::string>> row;
        for (int c = 0; c < rows->columnCount(); ++c)
            row.push_back(rows->isNull(c) ? std::nullopt : std::optional<std::string>(rows->asText(c)));
        out.push_back(std::move(row));
    }
    rows->close();
    client->close();
    return out;
}

QuerySession::QuerySession(const std::string& location, std::vector<std::string> extraLines)
    : connection(firebird::makeFirebirdClient()), query(connection) {
    auto list = sql::connectParameterList(location);
    list.insert(list.end(), extraLines.begin(), extraLines.end());
    connection.setParameterList(std::move(list));
}

QuerySession::~QuerySession() {
    // The query is closed before the connection it runs on.
    query.close();
    connection.close();
}

CalendarDate isoDate(const QString& text) {
    // Text that is no ISO date gives an invalid QDate, whose year, month and day are all 0.
    const QDate d = QDate::fromString(text, Qt::ISODate);
    return {d.year(), d.month(), d.day()};
}

}  // namespace kelvora::test
