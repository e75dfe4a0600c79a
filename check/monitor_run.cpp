/*
 * Runs the --monitor count from settings to verdict. It reads the settings and gives UNKNOWN when
 * the file cannot be read, then builds the opening parameter list from the settings' location and
 * login and opens the database. A refused opening or any table problem gives CRITICAL; otherwise
 * the unsent days of the monitored range are read through a read-only query and passed to
 * monitorVerdict. Each step returns at its first failure, so every later step can rely on the
 * earlier ones having worked.
 */
#include "check/monitor_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "check/database_checks.h"
#include "check/report.h"
#include "check/settings_check.h"
#include "cycle/daily_cycle.h"
#include "cycle/unsent_days.h"
#include "db/database_client.h"
#include "firebird/firebird_client.h"
#include "settings/profile_file.h"
#include "sql/sql_connection.h"
#include "statements/unsent_days.h"
#include "text/sql_text.h"

namespace kelvora::check {

namespace {

// Why the settings file cannot be read; empty when it can. A monitor that
// quietly fell back to the built-in settings would watch another database.
// Opened as the program opens it, so a FIFO or a huge file answers at once.
std::string settingsProblem(const std::string& path) {
    const SettingsFileState file = inspectSettingsFile(path);
    switch (file.kind) {
        case SettingsFileState::Kind::Readable: return {};
        case SettingsFileState::Kind::Missing: return "no settings file " + path;
        case SettingsFileState::Kind::Unreadable: break;
    }
    // A folder given as the settings file is reported with the text of EISDIR rather than the
    // problem that was recorded.
    if (file.opened && S_ISDIR(file.st.st_mode))
        return "settings file " + path + " cannot be read (" + std::strerror(EISDIR) + ")";
    // A link made by another user is reported with that user's name, since it was not followed.
    const std::string why = file.foreignLink.empty() ? file.problem
                                                     : file.foreignLink + " is a link that " +
                                                           userNameOf(file.foreignLinkOwner) + " made, not followed";
    return "settings file " + path + " cannot be read by " + userName() + " (" + why + ")";
}

}  // namespace

MonitorVerdict runMonitor(const CheckCommand& command, const IClock& clock) {
    const Settings settings = readSettings(command.folder);
    if (const std::string problem = settingsProblem(settings.path); !problem.empty())
        return monitorFailure(MonitorState::Unknown, problem);

    const std::vector<std::string> list =
        cycle::openingParameterList(settings.location, sql::builtInParameterList(), settings.login);
    const std::string where = "database \"" + sql::databaseLineValue(list) + "\"";
    std::unique_ptr<db::IDatabaseClient> client = firebird::makeFirebirdClient();
    try {
        client->open(sql::openParamsFromList(list));
    } catch (const db::DatabaseError& e) {
        return monitorFailure(MonitorState::Critical, where + " does not open: " + oneLine(e));
    }

    std::string missing;
    // The problems of all tables go into one CRITICAL line, joined by "; ", rather than stopping
    // at the first table.
    for (const TableFinding& t : inspectTables(*client))
        if (!t.problems.empty()) missing += (missing.empty() ? "" : "; ") + ("table " + t.table + ": " + t.problems);
    if (!missing.empty()) return monitorFailure(MonitorState::Critical, where + ": " + missing);

    const DayRange range = monitoredDays(clock, command.days);
    std::vector<CalendarDate> unsent;
    try {
        auto rows = client->openReadOnlyQuery(
            joinStatementLines(statements::unsentDaysLines(settings.store, range.first, range.last)));
        // A row for which unsentDayOf gives nothing is skipped and not counted.
        for (; !rows->eof(); rows->next())
            if (const auto day = statements::unsentDayOf(*rows)) unsent.push_back(day->date);
        rows->close();
    } catch (const db::DatabaseError& e) {
        return monitorFailure(MonitorState::Critical, where + ": the unsent days cannot be counted: " + oneLine(e));
    }
    // Closed only after every row has been read; the verdict then depends on the count alone.
    client->close();
    return monitorVerdict(command, range, unsent);
}

}  // namespace kelvora::check
