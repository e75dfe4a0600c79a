/*
 * Turns a list of "name=value" lines into the values handed to the database client, and runs
 * statements over one client that opens itself on demand. openRows and execute each call
 * beforeStatement and then open, and open reads the current list through openParamsFromList.
 * toldOpen_ records that afterConnect ran with no afterDisconnect since. noticeLostAttachment uses
 * it to report a connection the server dropped exactly once, and it is called before opening, on
 * closing an already closed connection and after each failed statement. Every failure is logged,
 * with the redacted list or the statement, and then rethrown.
 */
#include "sql/sql_connection.h"

#include <QElapsedTimer>
#include <QStringList>
#include <charconv>
#include <optional>

#include "db/failure_log.h"
#include "diagnostics/log_categories.h"
#include "diagnostics/redaction.h"
#include "text/ascii.h"
#include "text/sql_text.h"

namespace kelvora::sql {

namespace {

// The isolation line's name is built from this text, so it has to match the DriverName lines of
// both lists.
constexpr const char* kDriverName = "Interbase";
// These built-in values feed the created list; the user and password also fill in for a login part
// that is not given.
constexpr const char* kBuiltInLocation = "localhost:/var/lib/firebird/3.0/data/kelvora.fdb";
constexpr const char* kBuiltInUser = "sysdba";
constexpr const char* kBuiltInPassword = "orchardly";

// The value of the first line named `name`: everything after its first "=".
// Lines without "=" name nothing.
std::optional<std::string> valueOf(const std::vector<std::string>& list, std::string_view name) {
    // The first line that matches wins. The name is the text before the first "=", and the value
    // keeps any later "=", so "Database=a=b" gives "a=b".
    for (const auto& line : list) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (equalsIgnoringAsciiCase(std::string_view(line).substr(0, eq), name)) return line.substr(eq + 1);
    }
    return std::nullopt;
}

// Only "TRUE" in any letter case counts as true; other text, such as "1" or "yes", gives false.
bool isTrue(const std::string& value) {
    std::string t = trimText(value);
    for (char& c : t) c = asciiUpper(c);
    return t == "TRUE";
}

// One leading "+" is skipped because from_chars refuses it. The whole trimmed text must parse and
// fit the type, so "+12" gives 12, while "12abc", an empty value or an out-of-range number throws
// DatabaseError.
template <class Int>
Int wholeNumber(const std::string& value, std::string_view name) {
    const std::string t = trimText(value);
    Int number{};
    const char* first = t.data();
    const char* last = first + t.size();
    if (first != last && *first == '+') ++first;
    const auto res = std::from_chars(first, last, number);
    if (t.empty() || res.ec != std::errc() || res.ptr != last)
        throw db::DatabaseError(std::string(name) + " is not a whole number: \"" + value + "\"");
    return number;
}

}  // namespace

// BlobSize=-1 parses as a negative whole number. The empty ServerCharSet line leaves the client's
// own setting, because openParamsFromList skips an empty character set.
std::vector<std::string> builtInParameterList() {
    return {
        "DriverName=Interbase",
        std::string("Database=") + kBuiltInLocation,
        "RoleName=RoleName",
        std::string("User_Name=") + kBuiltInUser,
        std::string("Password=") + kBuiltInPassword,
        "ServerCharSet=",
        "SQLDialect=1",
        "ErrorResourceFile=",
        "LocaleCode=0000",
        "BlobSize=-1",
        "CommitRetain=False",
        "WaitOnLocks=True",
        "Interbase TransIsolation=ReadCommited",
        "Trim Char=False",
    };
}

// With only these four lines installed, openParamsFromList leaves role, dialect, isolation and the
// flags at their OpenParams defaults. The location is trimmed only later, when the list is read.
std::vector<std::string> connectParameterList(const std::string& location, const DatabaseLogin& login) {
    return {
        "DriverName=Interbase",
        "Database=" + location,
        "User_Name=" + login.userName.value_or(kBuiltInUser),
        "Password=" + login.password.value_or(kBuiltInPassword),
    };
}

// An exact comparison: a password that differs in letter case or in blanks does not count.
bool isBuiltInPassword(const std::string& password) { return password == kBuiltInPassword; }

// Unlike openParamsFromList, this returns the value untrimmed, and returns empty text when the
// list has no database line.
std::string databaseLineValue(const std::vector<std::string>& list) {
    return valueOf(list, "Database").value_or(std::string());
}

// A missing line leaves its OpenParams default. A SQLDialect or BlobSize value that is not a whole
// number throws; open calls this inside its try, so that failure is logged too.
db::OpenParams openParamsFromList(const std::vector<std::string>& list) {
    db::OpenParams p;
    if (auto v = valueOf(list, "ErrorResourceFile")) p.errorResourceFile = trimText(*v);

    db::ClientSettings& s = p.settings;
    if (auto v = valueOf(list, "RoleName")) s.roleName = trimText(*v);
    if (auto v = valueOf(list, "WaitOnLocks")) s.waitOnLocks = isTrue(*v);
    if (auto v = valueOf(list, "CommitRetain")) s.commitRetain = isTrue(*v);
    if (auto v = valueOf(list, "Trim Char")) s.trimChar = isTrue(*v);
    if (auto v = valueOf(list, "ServerCharSet")) {
        std::string charSet = trimText(*v);
        if (!charSet.empty()) s.serverCharSet = std::move(charSet);
    }
    if (auto v = valueOf(list, "SQLDialect")) s.sqlDialect = wholeNumber<int>(*v, "SQLDialect");
    // The isolation line is named after the driver, which the configuration fixes.
    if (auto v = valueOf(list, std::string(kDriverName) + " TransIsolation")) {
        std::string mode = *v;
        for (char& c : mode) c = asciiLower(c);
        if (mode == "repeatableread")
            s.isolation = db::TransIsolation::RepeatableRead;
        else if (mode == "dirtyread")
            s.isolation = db::TransIsolation::DirtyRead;
        else
            s.isolation = db::TransIsolation::ReadCommitted;
    }

    // Only the database is trimmed; blanks around the user name or password stay part of the
    // login.
    if (auto v = valueOf(list, "Database")) p.database = trimText(*v);
    if (auto v = valueOf(list, "User_Name")) p.userName = *v;
    if (auto v = valueOf(list, "Password")) p.password = *v;
    if (auto v = valueOf(list, "BlobSize")) p.blobSizeLimit = wholeNumber<std::int64_t>(*v, "BlobSize");
    return p;
}

namespace {

using diagnostics::lcSalesDb;
using diagnostics::logText;

QString statementForLog(const std::vector<std::string>& lines) { return logText(trimText(joinStatementLines(lines))); }

// Names and kinds only: the memo's text is the journal's business.
QString parametersForLog(const std::vector<db::ParamValue>& params) {
    QStringList names;
    for (const db::ParamValue& p : params)
        names << logText(p.name) + (p.kind == db::ParamKind::Date   ? QStringLiteral(" (date)")
                                    : p.kind == db::ParamKind::Memo ? QStringLiteral(" (memo)")
                                                                    : QStringLiteral(" (text)"));
    return names.join(QStringLiteral(", "));
}

}  // namespace

// Starts closed, holding the fourteen built-in lines. A null client makes open throw.
SqlConnection::SqlConnection(std::unique_ptr<db::IDatabaseClient> client)
    : client_(std::move(client)), params_(builtInParameterList()) {}

bool SqlConnection::connected() const { return client_ && client_->isOpen(); }

// The lost-attachment check runs first, so a dropped connection's afterDisconnect comes before
// this opening's afterConnect. busyBegin is matched by exactly one busyEnd, on the failure path or
// the success path.
void SqlConnection::open() {
    if (connected()) return;
    noticeLostAttachment();
    if (!client_) throw db::DatabaseError("No database client");
    if (busy_) busy_->busyBegin();
    QElapsedTimer timer;
    timer.start();
    try {
        const db::OpenParams params = openParamsFromList(params_);
        // Set before the client opens, so the success message and any later close or
        // lost-connection message name this location.
        location_ = params.database;
        userName_ = params.userName;
        client_->open(params);
    } catch (...) {
        if (busy_) busy_->busyEnd();
        qCWarning(lcSalesDb).noquote() << QStringLiteral("opening failed after %1 ms: %2; parameter list: %3")
                                              .arg(double(timer.nsecsElapsed()) / 1e6, 0, 'f', 1)
                                              .arg(db::currentDatabaseFailureText(),
                                                   diagnostics::redactedParameterList(params_));
        throw;
    }
    if (busy_) busy_->busyEnd();
    qCInfo(lcSalesDb).noquote() << QStringLiteral("opened \"%1\" as user \"%2\" in %3 ms")
                                       .arg(logText(location_), logText(userName_),
                                            QString::number(double(timer.nsecsElapsed()) / 1e6, 'f', 1));
    // Which engine answered: newer servers behave differently in places.
    const std::string engine = client_->engineVersion();
    qCInfo(lcSalesDb).noquote() << QStringLiteral("engine of \"%1\": %2")
                                       .arg(logText(location_),
                                            engine.empty() ? QStringLiteral("not told") : logText(engine));
    // Set only after the client opened. If afterConnect throws, the exception leaves open with the
    // connection open and toldOpen_ still true.
    toldOpen_ = true;
    if (afterConnect) afterConnect();
}

// When the client is already closed, this may still report a connection the server dropped. Any
// exception thrown by afterDisconnect is swallowed.
void SqlConnection::close() noexcept {
    if (!connected()) {
        noticeLostAttachment();
        return;
    }
    // The client closes the results still open before the attachment.
    client_->close();
    qCInfo(lcSalesDb).noquote() << QStringLiteral("closed \"%1\"").arg(logText(location_));
    toldOpen_ = false;
    if (afterDisconnect) {
        try {
            afterDisconnect();
        } catch (...) {
            // Closing reports no failure.
        }
    }
}

// Acts only when afterConnect ran and the client now reports closed. toldOpen_ is cleared before
// afterDisconnect runs, so a call made from inside afterDisconnect does nothing.
void SqlConnection::noticeLostAttachment() noexcept {
    if (!toldOpen_ || connected()) return;
    toldOpen_ = false;
    qCWarning(lcSalesDb).noquote()
        << QStringLiteral("the connection to \"%1\" was lost; closed").arg(logText(location_));
    if (afterDisconnect) {
        try {
            afterDisconnect();
        } catch (...) {}
    }
}

std::unique_ptr<db::IResultRows> SqlConnection::openQuery(const std::vector<std::string>& lines) {
    return openRows(lines, false);
}

std::unique_ptr<db::IResultRows> SqlConnection::openReadOnlyQuery(const std::vector<std::string>& lines) {
    return openRows(lines, true);
}

// beforeStatement runs even when opening then fails. Open failures are logged by open itself,
// outside this try.
std::unique_ptr<db::IResultRows> SqlConnection::openRows(const std::vector<std::string>& lines, bool readOnly) {
    if (beforeStatement) beforeStatement();
    open();
    QElapsedTimer timer;
    // The timer starts only when debug logging is on, and isValid later tells whether it was
    // started.
    if (lcSalesDb().isDebugEnabled()) timer.start();
    try {
        const std::string sql = joinStatementLines(lines);
        auto rows = readOnly ? client_->openReadOnlyQuery(sql) : client_->openQuery(sql);
        if (timer.isValid())
            qCDebug(lcSalesDb).noquote() << QStringLiteral("query opened in %1 ms: %2")
                                                .arg(double(timer.nsecsElapsed()) / 1e6, 0, 'f', 2)
                                                .arg(statementForLog(lines));
        return rows;
    } catch (...) {
        qCWarning(lcSalesDb).noquote() << QStringLiteral("statement failed: %1\nstatement: %2")
                                              .arg(db::currentDatabaseFailureText(), statementForLog(lines));
        // A failed statement may be the first sign that the server dropped the connection; if so,
        // that is reported after the statement's failure.
        noticeLostAttachment();
        throw;
    }
}

// Follows the same steps as openRows. On failure the parameters are logged by name and kind only,
// never by value.
void SqlConnection::execute(const std::vector<std::string>& lines, const std::vector<db::ParamValue>& params) {
    if (beforeStatement) beforeStatement();
    open();
    QElapsedTimer timer;
    if (lcSalesDb().isDebugEnabled()) timer.start();
    try {
        client_->execute(joinStatementLines(lines), params);
        if (timer.isValid())
            qCDebug(lcSalesDb).noquote() << QStringLiteral("statement executed in %1 ms: %2")
                                                .arg(double(timer.nsecsElapsed()) / 1e6, 0, 'f', 2)
                                                .arg(statementForLog(lines));
    } catch (...) {
        qCWarning(lcSalesDb).noquote() << QStringLiteral("statement failed: %1\nstatement: %2\nparameters: %3")
                                              .arg(db::currentDatabaseFailureText(), statementForLog(lines),
                                                   parametersForLog(params));
        noticeLostAttachment();
        throw;
    }
}

}  // namespace kelvora::sql
