/*
 * Checks the opened point-of-sale database for kelvora-check and words advice for a refused
 * opening. The table checks prepare statements without running them, one for the table and one per
 * expected column, and compare each column's kind with the kinds the program accepts. The
 * store-code and index checks run read-only queries on Firebird's system tables and on
 * POS_PAYMENT's row count. Each check turns a database error into a Warn or Fail line instead of
 * passing it on, so runChecks can go on to the next check.
 */
#include "check/database_checks.h"

#include <grp.h>
#include <sys/stat.h>

#include <cstdlib>

#include "cycle/retrv.h"
#include "sql/sql_connection.h"
#include "statements/journal_listing.h"

namespace kelvora::check {

namespace {

using db::ColumnKind;
using db::DatabaseError;

std::string withThousands(long long n) {
    std::string digits = std::to_string(n);
    // Inserts a comma every three digits from the right: 1234567 becomes "1234,567" and then
    // "1,234,567".
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
    return digits;
}

std::string kindName(db::ColumnKind kind) {
    switch (kind) {
        case db::ColumnKind::FixedText: return "fixed-length text";
        case db::ColumnKind::VarText: return "text";
        case db::ColumnKind::TextBlob: return "text blob";
        case db::ColumnKind::Blob: return "binary blob";
        case db::ColumnKind::Integer: return "whole number";
        case db::ColumnKind::FixedPoint: return "fixed-point number";
        case db::ColumnKind::Float: return "floating-point number";
        case db::ColumnKind::Timestamp: return "timestamp";
        case db::ColumnKind::Date: return "date";
        case db::ColumnKind::Time: return "time";
        case db::ColumnKind::Boolean: return "boolean";
        case db::ColumnKind::Other: break;
    }
    // Other, and any value outside the listed ones, gives "another kind".
    return "another kind";
}

std::string lockFolder() {
    const char* env = std::getenv("FIREBIRD_LOCK");
    // An unset or empty FIREBIRD_LOCK falls back to /tmp/firebird.
    return env && *env ? env : "/tmp/firebird";
}

// A column passes when its kind is any one of `kinds`.
struct ExpectedColumn {
    std::string name;
    std::vector<db::ColumnKind> kinds;
    std::string what;  // the kinds in words
};

TableFinding inspectTable(db::IDatabaseClient& client, const std::string& table, const std::string& usedBy,
                          const std::vector<ExpectedColumn>& columns) {
    TableFinding found{table, usedBy, {}, {}, false};
    // Names are joined as "A, B, C" for the Ok line, whether or not the checks below pass.
    for (const ExpectedColumn& c : columns) found.columns += (found.columns.empty() ? "" : ", ") + c.name;
    try {
        // Preparing SELECT * tells whether the table exists; when it fails no column is tried and
        // that one error is the whole finding.
        client.prepareOnly("SELECT * FROM " + table);
    } catch (const db::DatabaseError& e) {
        found.problems = oneLine(e);
        found.tableMissing = true;
        return found;
    }
    for (const ExpectedColumn& c : columns) {
        std::string problem;
        try {
            const auto got = client.prepareOnly("SELECT " + c.name + " FROM " + table);
            // Each column is prepared alone and its first result column's kind compared; an empty
            // description counts as Other, which none of the lists given in this file contains.
            const db::ColumnKind kind = got.empty() ? db::ColumnKind::Other : got.front().kind;
            bool fits = false;
            for (db::ColumnKind k : c.kinds) fits = fits || k == kind;
            if (!fits) problem = c.name + " is a " + kindName(kind) + ", the program needs " + c.what;
        } catch (const db::DatabaseError& e) {
            problem = c.name + " is missing (" + oneLine(e) + ")";
        }
        // Problems are joined with "; " so one Fail line names every bad column.
        if (!problem.empty()) found.problems += (found.problems.empty() ? "" : "; ") + problem;
    }
    return found;
}

}  // namespace

// What the person at the machine can do about a refused opening.
std::string openingAdvice(const std::string& error, const db::OpenParams& p) {
    // The tests run in order and the first match wins, so the read-write refusal, which carries
    // the refused-login code, is recognised before the SQLSTATE 28000 branch would blame the
    // password.
    const auto has = [&](const char* part) { return error.find(part) != std::string::npos; };
    // The embedded engine refuses a file it may only read, with the code of a refused login.
    if (has("no permission for read-write access"))
        return "the embedded engine opens the database file for reading and writing, also for a check: give " +
               userName() + " read and write permission on it (chgrp kelvora " + p.database + "; chmod g+rw " +
               p.database + "; adduser " + userName() + " kelvora)";
    // With the built-in password the store's own login must be set; with any other password the
    // one that is set is wrong.
    if (has("SQLSTATE 28000"))
        return sql::isBuiltInPassword(p.password)
                   ? "the server refuses user \"" + p.userName +
                         "\" with the built-in database password: set DB_USER and DB_PASSWORD in the [General] "
                         "section of Kelvora.ini to this store's database login (database administrator)"
                   : "the server refuses user \"" + p.userName +
                         "\" with the password of DB_PASSWORD: correct DB_USER and DB_PASSWORD in the [General] "
                         "section of Kelvora.ini (database administrator)";
    if (has("SQLSTATE 08006") || has("Unable to complete network request"))
        return "no database server answers at that address: start the Firebird server, or correct the host "
               "in FDB_SALES_FILE";
    if (has("operating system directive") || (has("Permission denied") && has("lock"))) {
        // The group to join is the lock folder's owning group; if stat or getgrgid fails the name
        // stays "firebird".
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
    // An empty database path gets the settings advice only when none of the known messages above
    // matched.
    if (p.database.empty()) return "set FDB_SALES_FILE on the Settings page and press UPDATE";
    return "see the server's message above";
}

std::vector<TableFinding> inspectTables(db::IDatabaseClient& client) {
    std::vector<ExpectedColumn> journalColumns;
    for (const auto& c : statements::listingColumns()) {
        // A column whose also-accepted kind equals its kind takes that kind alone; one with a
        // second kind accepts both and is described as text.
        if (c.alsoAccepted == c.kind)
            journalColumns.push_back({std::string(c.name), {c.kind}, "a " + kindName(c.kind)});
        else
            journalColumns.push_back({std::string(c.name), {c.kind, c.alsoAccepted}, "text"});
    }
    const std::vector<db::ColumnKind> text{db::ColumnKind::FixedText, db::ColumnKind::VarText};
    // Pymt_ACTPAID may be any kind of number and Pymt_CloseDate a timestamp or a date; the three
    // code columns accept fixed or variable text.
    return {
        inspectTable(
            client, "POS_PAYMENT", "GET Sales",
            {{"Pymt_ACTPAID", {db::ColumnKind::Integer, db::ColumnKind::FixedPoint, db::ColumnKind::Float}, "a number"},
             {"Pymt_CloseDate", {db::ColumnKind::Timestamp, db::ColumnKind::Date}, "a timestamp or date"},
             {"Pymt_Store", text, "text"},
             {"Pymt_Status", text, "text"},
             {"Pymt_MASCODE", text, "text"}}),
        inspectTable(client, "STK_PERIOD_CLOSE", "GET Sales, SEND and RETRV", journalColumns)};
}

void checkTables(db::IDatabaseClient& client, Report& report) {
    for (const TableFinding& t : inspectTables(client)) {
        // A missing table gets advice about the database itself, while missing or mistyped columns
        // are for the database administrator to correct.
        if (t.problems.empty())
            report.line(Verdict::Ok, "table " + t.table + ": " + t.columns);
        else if (t.tableMissing)
            report.line(Verdict::Fail, "table " + t.table + " (" + t.usedBy + "): " + t.problems,
                        "the database is not a point-of-sale database the program can use, or lacks the table");
        else
            report.line(Verdict::Fail, "table " + t.table + " (" + t.usedBy + "): " + t.problems,
                        "the database administrator adds or corrects the columns");
    }
}

void checkStoreCode(db::IDatabaseClient& client, const std::string& store, Report& report) {
    struct Column {
        const char* name;
        const char* systemName;
        const char* consequence;
        int length = -1;  // -1: unknown, or no text column
    };
    Column columns[] = {
        {"S_STORE", "S_STORE",
         "SEND would refuse every day (\"> ERROR > tblPeriodCLOSE.POSTING\") and no day would be journaled"},
        {"Pymt_Store", "PYMT_STORE", "GET Sales would find no payment and send every category as \"0.00\""},
    };
    try {
        // Only the system tables, in a read-only transaction.
        auto rows = client.openReadOnlyQuery(
            "SELECT TRIM(RF.RDB$FIELD_NAME), F.RDB$CHARACTER_LENGTH FROM RDB$RELATION_FIELDS RF "
            "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
            "WHERE (RF.RDB$RELATION_NAME = 'STK_PERIOD_CLOSE' AND RF.RDB$FIELD_NAME = 'S_STORE') "
            "OR (RF.RDB$RELATION_NAME = 'POS_PAYMENT' AND RF.RDB$FIELD_NAME = 'PYMT_STORE')");
        // TRIM strips the blank padding of the fixed-length RDB$FIELD_NAME so it can equal
        // systemName; a null character length, as a non-text column has, leaves length at -1.
        for (; !rows->eof(); rows->next())
            for (Column& c : columns)
                if (rows->asText(0) == c.systemName && !rows->isNull(1)) c.length = static_cast<int>(rows->asDouble(1));
        rows->close();
    } catch (const db::DatabaseError& e) {
        report.line(Verdict::Warn, "the lengths of S_STORE and Pymt_Store cannot be read: " + oneLine(e));
        return;
    }
    // A store code "STORE12" has 7 characters: with S_STORE 6 long, S_STORE gets a Fail line
    // naming SEND's refusal, while a Pymt_Store of 10 still fits.
    const std::size_t used = store.size();
    const std::string code = "store code \"" + store + "\"";
    std::string lengths;
    bool fits = true;
    for (const Column& c : columns) {
        if (c.length < 0) continue;  // missing or no text: the table check says so
        lengths += std::string(lengths.empty() ? "" : ", ") + c.name + " " + std::to_string(c.length);
        if (used <= static_cast<std::size_t>(c.length)) continue;
        fits = false;
        report.line(Verdict::Fail,
                    code + " has " + std::to_string(used) + " characters, but " + c.name + " holds " +
                        std::to_string(c.length) + ": " + c.consequence,
                    "correct the store code on the Settings page (at most " + std::to_string(c.length) +
                        " characters) and press UPDATE");
    }
    // The Ok line appears only when every length read holds the code and at least one was read;
    // with none read, nothing is reported here.
    if (fits && !lengths.empty())
        report.line(Verdict::Ok, code + ": " + std::to_string(used) + " characters fit (" + lengths + ")");
}

void checkIndex(db::IDatabaseClient& client, Report& report) {
    try {
        // Only the system tables and a count, read-only: nothing is created or written.
        auto rows = client.openReadOnlyQuery(
            "SELECT COUNT(*) FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
            "WHERE I.RDB$RELATION_NAME = 'POS_PAYMENT' AND S.RDB$FIELD_POSITION = 0 "
            "AND S.RDB$FIELD_NAME = 'PYMT_CLOSEDATE' AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0");
        // The query counts active indexes on POS_PAYMENT whose first segment is PYMT_CLOSEDATE,
        // COALESCE counting a null inactive flag as active, so any count above 0 means one exists.
        const bool indexed = !rows->eof() && rows->asDouble(0) > 0;
        rows->close();
        if (indexed) {
            report.line(Verdict::Ok, "POS_PAYMENT has an index whose first column is Pymt_CloseDate");
            return;
        }
        // Without the index, the row count sizes the warning: 250000 rows give "250,000 rows six
        // times (1,500,000 rows)".
        auto count = client.openReadOnlyQuery("SELECT COUNT(*) FROM POS_PAYMENT");
        const auto n = static_cast<long long>(count->eof() ? 0 : count->asDouble(0));
        count->close();
        report.line(Verdict::Warn,
                    "POS_PAYMENT has no index whose first column is Pymt_CloseDate: each GET Sales reads all " +
                        withThousands(n) + " rows six times (" + withThousands(6 * n) + " rows)",
                    "a database administrator runs: CREATE INDEX POS_PAYMENT_CLOSEDATE ON POS_PAYMENT "
                    "(Pymt_CloseDate);");
    } catch (const db::DatabaseError& e) {
        report.line(Verdict::Warn, std::string("the indexes of POS_PAYMENT cannot be read: ") + oneLine(e));
    }
}

}  // namespace kelvora::check
