/*
 * Runs the checks of kelvora-check in a fixed order and writes each verdict to a Report: the
 * settings file, opening the database, its tables, the store code, the day and its statements, the
 * index, and last the browser opener. The database client is opened once and shared by the checks
 * that follow. When it does not open, the remaining database checks are reported as skipped and
 * the browser is still checked; either way Report::finish gives the exit code.
 */
#include "check/checks.h"

#include <unistd.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "check/database_checks.h"
#include "check/https_opener.h"
#include "check/report.h"
#include "check/settings_check.h"
#include "check/statement_checks.h"
#include "cycle/daily_cycle.h"
#include "db/database_client.h"
#include "firebird/firebird_client.h"
#include "firebird/location.h"
#include "settings/profile_file.h"
#include "sql/sql_connection.h"
#include "text/lines.h"

namespace kelvora::check {

namespace {

using db::DatabaseError;

// SEND hands the link to xdg-open, which hands it on to a browser.
void checkBrowser(Report& report) {
    const OpenerEnvironment env = OpenerEnvironment::fromProcess();
    // With no PATH in the environment the search falls back to /usr/bin:/bin.
    const auto xdgOpen = findProgram("xdg-open", env.path.empty() ? "/usr/bin:/bin" : env.path);
    if (!xdgOpen) {
        report.line(Verdict::Fail,
                    "browser opener xdg-open: not found; SEND would write the journal row but no "
                    "browser would send the day",
                    "apt-get install xdg-utils, and make sure a web browser is installed");
        return;
    }
    report.line(Verdict::Ok, "browser opener xdg-open: " + *xdgOpen);
    const HttpsOpener opener = findHttpsOpener(env);
    const std::string lost = "; SEND would write the journal row but no browser would send the day";
    // Only a text-mode browser is a warning; a broken default or no browser at all is a failure,
    // because SEND would write the journal row without the day being sent.
    switch (opener.kind) {
        case HttpsOpener::Kind::Found:
            report.line(Verdict::Ok, "https links open in " + opener.program + ", " + opener.how);
            break;
        case HttpsOpener::Kind::TextBrowser:
            report.line(Verdict::Warn,
                        "https links would open only in " + opener.program + ", " + opener.how +
                            ", which needs a terminal the window does not have",
                        "install a web browser, for example: apt-get install firefox-esr");
            break;
        case HttpsOpener::Kind::Broken:
            report.line(Verdict::Fail, "nothing would open an https link: " + opener.how + lost,
                        "install that program, or make an installed browser the default: xdg-settings set "
                        "default-web-browser firefox-esr.desktop");
            break;
        case HttpsOpener::Kind::None:
            report.line(Verdict::Fail, "nothing would open an https link: " + opener.how + lost,
                        "install a web browser, for example: apt-get install firefox-esr");
            break;
    }
}

std::string engineLine(const std::string& location, const std::string& version) {
    // An empty version becomes "(its version not told)"; a server location reports only the
    // server's version, an embedded one also names the Firebird client library's version.
    const std::string told = version.empty() ? std::string("(its version not told)") : version;
    if (firebird::isServerLocation(location)) return "database server: " + told;
    return "database engine: embedded, Firebird " + firebird::clientLibraryVersion() + " client library (" + told + ")";
}

// A server checks the password, and the built-in one is in every copy of
// the program: anyone who can read the program has that login.
void checkBuiltInPassword(const std::string& where, const db::OpenParams& params, Report& report) {
    // Embedded database files are skipped, as are logins with a password other than the built-in
    // one.
    if (!firebird::isServerLocation(params.database) || !sql::isBuiltInPassword(params.password)) return;
    report.line(Verdict::Warn,
                where + " is reached as user \"" + params.userName +
                    "\" with the built-in database password, which every copy of the program holds",
                "the database administrator gives that user a password of this store's own on the server, "
                "then set DB_USER and DB_PASSWORD in the [General] section of " +
                    std::string(kSettingsFileName));
}

}  // namespace

int runChecks(const CheckCommand& command, const IClock& clock, std::FILE* out) {
    Report report(out);
    const Settings settings = readSettings(command.folder);
    std::fprintf(out, "kelvora-check, user %s, settings %s\n", printableLine(userName()).c_str(),
                 printableLine(settings.path).c_str());
    checkSettingsFile(settings, report);

    // The opening parameters come from the settings' database location and login laid over the
    // built-in list; `where` marks an empty location as "(built-in)".
    const std::vector<std::string> list =
        cycle::openingParameterList(settings.location, sql::builtInParameterList(), settings.login);
    const auto skipRest = [&](const std::string& why) {
        report.line(Verdict::Skip, "tables, statements, filters and index: " + why);
    };

    // params and client live outside the try so the failure line, its advice and the checks after
    // the try can all use them.
    db::OpenParams params;
    std::unique_ptr<db::IDatabaseClient> client;
    const std::string where = "database \"" + (settings.location.empty() ? std::string("(built-in) ") : "") +
                              sql::databaseLineValue(list) + "\"";
    try {
        params = sql::openParamsFromList(list);
        QElapsedTimer timer;
        // The timer covers making the client and opening it; "%.0f ms" rounds, so 42,400,000 ns
        // prints "42 ms".
        timer.start();
        client = firebird::makeFirebirdClient();
        client->open(params);
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.0f ms", double(timer.nsecsElapsed()) / 1e6);
        report.line(Verdict::Ok, where + " opens as user \"" + params.userName + "\" (" + ms + ")");
        report.line(Verdict::Ok, engineLine(params.database, client->engineVersion()));
        checkBuiltInPassword(where, params, report);
    } catch (const db::DatabaseError& e) {
        report.line(Verdict::Fail, where + " does not open as user \"" + params.userName + "\": " + oneLine(e),
                    openingAdvice(oneLine(e), params));
        // After a failed opening only the browser is still checked, since that check needs no
        // database.
        skipRest("the database does not open");
        checkBrowser(report);
        return report.finish();
    }

    checkTables(*client, report);
    checkStoreCode(*client, settings.store, report);

    // chooseDay gets the command's date, which may be empty, and the day it returns drives the
    // statement checks.
    const CalendarDate day = chooseDay(*client, settings.store, command.date, clock, report);
    checkStatements(*client, settings.store, settings.filters, day, report);

    checkIndex(*client, report);
    // The database is closed before the browser check, which does not use it.
    client->close();
    checkBrowser(report);
    return report.finish();
}

}  // namespace kelvora::check
