#include "check/checks.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDate>
#include <QElapsedTimer>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cycle/daily_cycle.h"
#include "cycle/statements.h"
#include "diagnostics/log_categories.h"
#include "firebird/database_client.h"
#include "salesdb/journal_listing.h"
#include "salesdb/sales_totals.h"
#include "settings/profile_file.h"
#include "settings/submission_record.h"
#include "sql/sql_connection.h"
#include "sql/statement_text.h"

namespace kelvora::check {

namespace {

using salesdb::ColumnKind;
using salesdb::DatabaseError;

enum class Verdict { Ok, Warn, Fail, Skip };

class Report {
public:
    explicit Report(std::FILE* out) : out_(out) {}

    void line(Verdict verdict, const std::string& text, const std::string& toDo = {}) {
        static const char* const words[] = {"OK  ", "WARN", "FAIL", "SKIP"};
        std::fprintf(out_, "%s  %s\n", words[static_cast<int>(verdict)], text.c_str());
        if (!toDo.empty()) std::fprintf(out_, "      to do: %s\n", toDo.c_str());
        if (verdict == Verdict::Fail) ++failures_;
        if (verdict == Verdict::Warn) ++warnings_;
        qCInfo(diagnostics::lcCheck, "%s %s", words[static_cast<int>(verdict)], text.c_str());
    }

    int finish() {
        if (failures_ == 0)
            std::fprintf(out_, "Result: nothing blocks the daily cycle (%d warning%s)\n", warnings_,
                         warnings_ == 1 ? "" : "s");
        else
            std::fprintf(out_, "Result: %d problem%s block%s the daily cycle\n", failures_, failures_ == 1 ? "" : "s",
                         failures_ == 1 ? "s" : "");
        std::fflush(out_);
        return failures_ == 0 ? 0 : 1;
    }

private:
    std::FILE* out_;
    int failures_ = 0;
    int warnings_ = 0;
};

// The server's messages come in several lines; a verdict is one. The
// engine's codes go with it: support and the advice below read them.
std::string oneLine(const DatabaseError& error) {
    std::string s = salesdb::textWithEngineCodes(error);
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

std::string userName() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : std::to_string(::geteuid());
}

std::string withThousands(long long n) {
    std::string digits = std::to_string(n);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
    return digits;
}

std::string kindName(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::FixedText: return "fixed-length text";
        case ColumnKind::VarText: return "text";
        case ColumnKind::TextBlob: return "text blob";
        case ColumnKind::Blob: return "binary blob";
        case ColumnKind::Integer: return "whole number";
        case ColumnKind::FixedPoint: return "fixed-point number";
        case ColumnKind::Float: return "floating-point number";
        case ColumnKind::Timestamp: return "timestamp";
        case ColumnKind::Date: return "date";
        case ColumnKind::Time: return "time";
        case ColumnKind::Boolean: return "boolean";
        case ColumnKind::Other: break;
    }
    return "another kind";
}

// ---------------------------------------------------------------------------
// Settings file

struct Settings {
    std::string path;
    std::string location;  // FDB_SALES_FILE
    std::string store;
    std::vector<std::string> filters;
};

std::string valueOf(const ProfileFile& file, std::string_view windowField) {
    for (const SettingsKey& k : settingsKeys())
        if (k.windowField == windowField) return file.readString(k.section, k.key, k.defaultText);
    return {};
}

Settings readSettings(const std::string& folder) {
    Settings s;
    s.path = settingsFilePathFor(folder.empty() || folder.back() == '/' ? folder : folder + "/");
    const ProfileFile file(s.path);
    s.location = valueOf(file, kFieldSalesFile);
    s.store = valueOf(file, kFieldStore);
    for (const PaymentCategory& c : paymentCategories()) s.filters.push_back(valueOf(file, c.filterField));
    return s;
}

// The file holds passwords: users outside its group have no business with it.
void checkSettingsFileMode(const std::string& path, const struct stat& st, Report& report) {
    const bool readable = (st.st_mode & S_IROTH) != 0;
    const bool writable = (st.st_mode & S_IWOTH) != 0;
    if (!readable && !writable) return;
    const struct group* gr = ::getgrgid(st.st_gid);
    const std::string group = gr ? gr->gr_name : std::to_string(st.st_gid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    report.line(Verdict::Warn,
                "settings file " + path + ": " +
                    (readable && writable ? "readable and writable"
                     : readable           ? "readable"
                                          : "writable") +
                    " by users outside group " + group + " (mode " + mode +
                    "), though it holds the passwords of the web service and the database",
                "narrow it to the owner and the group: chmod o-rwx " + path);
}

void checkSettingsFile(const Settings& s, Report& report) {
    const std::string who = userName();
    // Where the settings really live when the file beside the program is a link.
    const std::string target = settingsFileTarget(s.path);
    const std::string shown = target.empty() || target == s.path ? s.path : s.path + " (a link to " + target + ")";
    struct stat st {};
    const bool there = ::stat(s.path.c_str(), &st) == 0;
    if (!there && errno != ENOENT) {
        // A settings folder this user may not enter hides the file but does not remove it.
        report.line(Verdict::Fail,
                    "settings file " + shown + ": cannot be read by " + who + " (" + std::strerror(errno) +
                        "); the program would run with the built-in settings",
                    "give " + who + " read permission on the file");
        return;
    }
    if (!there) {
        const std::string problem = settingsWriteProblem(s.path);
        if (problem.empty())
            report.line(Verdict::Ok, "settings file " + shown + ": not there yet, so the built-in settings apply; " +
                                         "the first UPDATE creates it (" + who + " may)");
        else
            report.line(Verdict::Warn,
                        "settings file " + shown + ": not there, and " + who + " cannot create it (" + problem + ")",
                        "let " + who + " write the folder, or press UPDATE as a user who may");
        return;
    }
    const int fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        report.line(Verdict::Fail,
                    "settings file " + shown + ": cannot be read by " + who + " (" + std::strerror(errno) +
                        "); the program would run with the built-in settings",
                    "give " + who + " read permission on the file");
        return;
    }
    ::close(fd);
    const std::string problem = settingsWriteProblem(s.path);
    const std::string real = target.empty() ? s.path : target;
    if (problem.empty()) {
        report.line(Verdict::Ok, "settings file " + shown + ": readable and writable by " + who);
        checkSettingsFileMode(real, st, report);
        return;
    }
    const struct group* gr = ::getgrgid(st.st_gid);
    const std::string group = gr ? gr->gr_name : std::to_string(st.st_gid);
    report.line(
        Verdict::Warn,
        "settings file " + shown + ": readable, but UPDATE by " + who + " will be refused (" + problem + ")",
        st.st_gid == 0 || (st.st_mode & S_IWGRP) == 0
            ? "operators who press UPDATE need write permission: give the file to their group (chgrp kelvora " + real +
                  "; chmod g+w " + real + "), then adduser " + who + " kelvora"
            : "operators who press UPDATE need write permission: adduser " + who + " " + group + ", then log in again");
    checkSettingsFileMode(real, st, report);
}

// ---------------------------------------------------------------------------
// Database

std::string lockFolder() {
    const char* env = std::getenv("FIREBIRD_LOCK");
    return env && *env ? env : "/tmp/firebird";
}

// What the person at the machine can do about a refused opening.
std::string openingAdvice(const std::string& error, const salesdb::OpenParams& p) {
    const auto has = [&](const char* part) { return error.find(part) != std::string::npos; };
    if (has("SQLSTATE 28000"))
        return "the server refuses user \"" + p.userName +
               "\" with the program's password: give that user the program's password on the server "
               "(database administrator)";
    if (has("SQLSTATE 08006") || has("Unable to complete network request"))
        return "no database server answers at that address: start the Firebird server, or correct the host "
               "in FDB_SALES_FILE";
    if (has("operating system directive") || (has("Permission denied") && has("lock"))) {
        struct stat st {};
        std::string group = "firebird";
        if (::stat(lockFolder().c_str(), &st) == 0)
            if (const struct group* gr = ::getgrgid(st.st_gid)) group = gr->gr_name;
        return "the embedded engine's lock folder " + lockFolder() + " is not writable by " + userName() +
               ": adduser " + userName() + " " + group + ", then log in again";
    }
    if (has("Database already opened with engine instance"))
        return "another process holds the file (a running Kelvora, or a server): close it, or reach the file "
               "through the server as localhost:PATH";
    if (has("I/O error") || has("SQLSTATE 08001"))
        return "the database file is missing or cannot be read there: correct FDB_SALES_FILE on the Settings "
               "page and press UPDATE";
    if (p.database.empty()) return "set FDB_SALES_FILE on the Settings page and press UPDATE";
    return "see the server's message above";
}

struct ExpectedColumn {
    std::string name;
    std::vector<ColumnKind> kinds;
    std::string what;  // the kinds in words
};

void checkTable(salesdb::IDatabaseClient& client, const std::string& table, const std::vector<ExpectedColumn>& columns,
                const std::string& usedBy, Report& report) {
    try {
        client.prepareOnly("SELECT * FROM " + table);
    } catch (const DatabaseError& e) {
        report.line(Verdict::Fail, "table " + table + " (" + usedBy + "): " + oneLine(e),
                    "the database is not a point-of-sale database the program can use, or lacks the table");
        return;
    }
    std::vector<std::string> problems;
    std::string names;
    for (const ExpectedColumn& c : columns) {
        names += (names.empty() ? "" : ", ") + c.name;
        try {
            const auto got = client.prepareOnly("SELECT " + c.name + " FROM " + table);
            const ColumnKind kind = got.empty() ? ColumnKind::Other : got.front().kind;
            bool fits = false;
            for (ColumnKind k : c.kinds) fits = fits || k == kind;
            if (!fits) problems.push_back(c.name + " is a " + kindName(kind) + ", the program needs " + c.what);
        } catch (const DatabaseError& e) {
            problems.push_back(c.name + " is missing (" + oneLine(e) + ")");
        }
    }
    if (problems.empty()) {
        report.line(Verdict::Ok, "table " + table + ": " + names);
        return;
    }
    std::string text;
    for (const auto& p : problems) text += (text.empty() ? "" : "; ") + p;
    report.line(Verdict::Fail, "table " + table + " (" + usedBy + "): " + text,
                "the database administrator adds or corrects the columns");
}

void checkStatement(salesdb::IDatabaseClient& client, const std::string& what, const std::string& sql, Report& report) {
    try {
        client.prepareOnly(sql);
        report.line(Verdict::Ok, what + ": prepares");
    } catch (const DatabaseError& e) {
        report.line(Verdict::Fail, what + ": the server refuses it: " + oneLine(e));
    }
}

void checkIndex(salesdb::IDatabaseClient& client, Report& report) {
    try {
        // Only the system tables and a count: nothing is created or written.
        auto rows = client.openQuery(
            "SELECT COUNT(*) FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
            "WHERE I.RDB$RELATION_NAME = 'POS_PAYMENT' AND S.RDB$FIELD_POSITION = 0 "
            "AND S.RDB$FIELD_NAME = 'PYMT_CLOSEDATE' AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0");
        const bool indexed = !rows->eof() && rows->asDouble(0) > 0;
        rows->close();
        if (indexed) {
            report.line(Verdict::Ok, "POS_PAYMENT has an index whose first column is Pymt_CloseDate");
            return;
        }
        auto count = client.openQuery("SELECT COUNT(*) FROM POS_PAYMENT");
        const auto n = static_cast<long long>(count->eof() ? 0 : count->asDouble(0));
        count->close();
        report.line(Verdict::Warn,
                    "POS_PAYMENT has no index whose first column is Pymt_CloseDate: each GET Sales reads all " +
                        withThousands(n) + " rows six times (" + withThousands(6 * n) + " rows)",
                    "a database administrator runs: CREATE INDEX POS_PAYMENT_CLOSEDATE ON POS_PAYMENT "
                    "(Pymt_CloseDate);");
    } catch (const DatabaseError& e) {
        report.line(Verdict::Warn, std::string("the indexes of POS_PAYMENT cannot be read: ") + oneLine(e));
    }
}

void checkBrowser(Report& report) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/xdg-open";
        if (::access(candidate.c_str(), X_OK) == 0) {
            report.line(Verdict::Ok, "browser opener xdg-open: " + candidate);
            return;
        }
        start = end + 1;
    }
    report.line(Verdict::Fail,
                "browser opener xdg-open: not found; SEND would write the journal row but no "
                "browser would send the day",
                "apt-get install xdg-utils, and make sure a web browser is installed");
}

}  // namespace

int runChecks(const std::string& folder, std::FILE* out) {
    Report report(out);
    const Settings settings = readSettings(folder);
    std::fprintf(out, "kelvora-check, user %s, settings %s\n", userName().c_str(), settings.path.c_str());
    checkSettingsFile(settings, report);

    const std::vector<std::string> list =
        cycle::openingParameterList(settings.location, salesdb::builtInParameterList());
    const auto skipRest = [&](const std::string& why) {
        report.line(Verdict::Skip, "tables, statements, filters and index: " + why);
    };

    salesdb::OpenParams params;
    std::unique_ptr<salesdb::IDatabaseClient> client;
    const std::string where = "database \"" + (settings.location.empty() ? std::string("(built-in) ") : "") +
                              salesdb::databaseLineValue(list) + "\"";
    try {
        params = salesdb::openParamsFromList(list);
        QElapsedTimer timer;
        timer.start();
        client = salesdb::makeFirebirdClient();
        client->open(params);
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.0f ms", double(timer.nsecsElapsed()) / 1e6);
        report.line(Verdict::Ok, where + " opens as user \"" + params.userName + "\" (" + ms + ")");
    } catch (const DatabaseError& e) {
        report.line(Verdict::Fail, where + " does not open as user \"" + params.userName + "\": " + oneLine(e),
                    openingAdvice(oneLine(e), params));
        skipRest("the database does not open");
        checkBrowser(report);
        return report.finish();
    }

    const auto& journal = salesdb::listingColumns();
    std::vector<ExpectedColumn> journalColumns;
    for (const auto& c : journal) {
        if (c.alsoAccepted == c.kind)
            journalColumns.push_back({std::string(c.name), {c.kind}, "a " + kindName(c.kind)});
        else
            journalColumns.push_back({std::string(c.name), {c.kind, c.alsoAccepted}, "text"});
    }
    const std::vector<ColumnKind> text{ColumnKind::FixedText, ColumnKind::VarText};
    checkTable(*client, "POS_PAYMENT",
               {{"Pymt_ACTPAID", {ColumnKind::Integer, ColumnKind::FixedPoint, ColumnKind::Float}, "a number"},
                {"Pymt_CloseDate", {ColumnKind::Timestamp, ColumnKind::Date}, "a timestamp or date"},
                {"Pymt_Store", text, "text"},
                {"Pymt_Status", text, "text"},
                {"Pymt_MASCODE", text, "text"}},
               "GET Sales", report);
    checkTable(*client, "STK_PERIOD_CLOSE", journalColumns, "GET Sales, SEND and RETRV", report);

    const QDate y = QDate::currentDate().addDays(-1);
    const CalendarDate yesterday{y.year(), y.month(), y.day()};
    for (const cycle::CycleStatement& statement : cycle::cycleStatements(settings.store, yesterday))
        checkStatement(*client, statement.what, statement.text, report);

    const auto& categories = paymentCategories();
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const std::string what =
            "filter " + std::string(categories[i].settingsKey) + " \"" + settings.filters[i] + "\"";
        try {
            client->prepareOnly(
                salesdb::joinStatementLines(salesdb::totalQueryLines(yesterday, settings.store, settings.filters[i])));
            report.line(Verdict::Ok, what + ": prepares");
        } catch (const DatabaseError& e) {
            report.line(Verdict::Fail,
                        what + ": the server refuses it, so the category would be sent as \"0\": " + oneLine(e),
                        "correct the filter on the Settings page and press UPDATE");
        }
    }

    checkIndex(*client, report);
    client->close();
    checkBrowser(report);
    return report.finish();
}

}  // namespace kelvora::check
