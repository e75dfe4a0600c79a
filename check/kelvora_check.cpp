// kelvora-check: checks, before the first day or on a support call, what
// the daily cycle needs; with --monitor, one line for monitoring systems.
// Reads the settings as the window does; nothing is written to the database.

#include <QCoreApplication>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/kelvora_version.h"
#include "check/checks.h"
#include "check/command_line.h"
#include "check/monitor.h"
#include "check/monitor_run.h"
#include "core/clock.h"
#include "cycle/connection.h"
#include "diagnostics/log_writer.h"
#include "text/lines.h"

using namespace kelvora;

namespace {

// Printed unchanged by --help. Its list of checks, its states and its exit statuses describe what
// runChecks and runMonitor do, so it must change together with them.
const char kHelp[] =
    "Usage: kelvora-check [--date YYYY-MM-DD] [FOLDER]\n"
    "       kelvora-check --monitor [--days N] [--warning W] [--critical C] [FOLDER]\n"
    "       kelvora-check --help\n"
    "\n"
    "Checks what Kelvora's daily cycle needs, for the settings file Kelvora.ini in\n"
    "FOLDER (default: the folder of this program, where Kelvora lives):\n"
    "  - the settings file is readable, and writable by this user for UPDATE;\n"
    "    a warning when users outside its group may read or write it;\n"
    "  - the database location opens as the window would open it (as DB_USER with\n"
    "    DB_PASSWORD when the settings give them); a warning when a server is\n"
    "    reached with the built-in database password;\n"
    "  - tables POS_PAYMENT and STK_PERIOD_CLOSE have the columns GET Sales, SEND\n"
    "    and RETRV use, of kinds the program can read and write;\n"
    "  - the store code fits the columns S_STORE and Pymt_Store;\n"
    "  - every statement of the program and each of the six filters prepares on\n"
    "    the server, and those that only read (the six totals, the already-sent\n"
    "    query, RETRV's listing, Unsent days) run for one day: --date YYYY-MM-DD,\n"
    "    by default the store's latest day with payments; a filter that fails on\n"
    "    the rows (a conversion error, a division by zero) fails the check;\n"
    "  - POS_PAYMENT has an index whose first column is Pymt_CloseDate;\n"
    "  - xdg-open is there, and something would open an https link the way\n"
    "    xdg-open does: the desktop's default handler, $BROWSER, or a known\n"
    "    browser on PATH.\n"
    "Every statement runs in a read-only transaction that is rolled back: the\n"
    "check never creates, alters or writes anything in the database.\n"
    "\n"
    "Each line starts with OK, WARN (works, but see the advice), FAIL (blocks the\n"
    "daily cycle) or SKIP; \"to do:\" lines say what to do.\n"
    "Exit status: 0 when nothing blocks the daily cycle, 1 when something does,\n"
    "2 for a wrong command line.\n"
    "\n"
    "--monitor prints one line for a monitoring system (Nagios, Icinga, Naemon,\n"
    "the agents of Zabbix and Checkmk):\n"
    "  KELVORA OK|WARNING|CRITICAL|UNKNOWN - text | unsent_days=n;W;C;0\n"
    "It counts the unsent days, as the Unsent days button lists them, of the\n"
    "N days that end yesterday (--days, 1 to 366, default 7) and names them.\n"
    "WARNING when the count lies outside the range W (--warning, default 0),\n"
    "CRITICAL outside C (--critical, default 2); a range is [@][start:][end], a\n"
    "plain number N meaning 0..N. CRITICAL also when the database does not open\n"
    "or a table or column is missing; UNKNOWN for a wrong command line or\n"
    "settings that cannot be read. It writes nothing, not even the diagnostics\n"
    "log, and prints no password.\n"
    "Exit status with --monitor: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.\n";

}  // namespace

int main(int argc, char** argv) {
    // When output goes to a closed pipe, for example after a pager or monitoring agent has quit,
    // writes fail instead of the signal killing the process before it sets its exit status.
    std::signal(SIGPIPE, SIG_IGN);  // output nobody reads fails its writes, never ends the run
    // Leaves out argv[0], so the parser sees only the options and FOLDER.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // Parsing comes before any Qt object exists, so a wrong command line or --help needs no
    // QCoreApplication and installs no log writer.
    const check::ParsedCommandLine parsed = check::parseCommandLine(arguments);
    if (!parsed.command) {
        // The parser decides both the stream and the exit code, and the line passes through
        // printableLine before it is printed.
        std::fprintf(parsed.errorToStandardOutput ? stdout : stderr, "%s\n", printableLine(parsed.errorLine).c_str());
        return parsed.exitCode;
    }
    // A copy, because an empty folder is filled in below.
    check::CheckCommand command = *parsed.command;
    if (command.mode == check::CheckMode::Help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    const bool monitor = command.mode == check::CheckMode::Monitor;
    // The handler drops every Qt message, so nothing but the verdict line reaches stdout or
    // stderr.
    if (monitor) {
        // One line on the standard output and nothing else: no log file, no standard error.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    } else {
        // The checks' own lines are the output; the diagnostics go to the log file only.
        kelvora::diagnostics::installLogWriter(kelvora::diagnostics::defaultLogFilePath(), false);
    }
    // Must exist before applicationFilePath and applicationDirPath are asked for below.
    QCoreApplication app(argc, argv);
    // The installed program's lock folder for the embedded engine, as the window uses it.
    cycle::useEngineLockFolder(QCoreApplication::applicationFilePath().toStdString());
    const SystemClock clock;
    // An empty FOLDER means the program's own folder.
    if (command.folder.empty()) {
        command.folder = QCoreApplication::applicationDirPath().toStdString();
    } else if (!monitor && !QFileInfo(QString::fromLocal8Bit(command.folder.c_str())).isDir()) {
        std::fprintf(stderr, "kelvora-check: FOLDER \"%s\" is no folder; see kelvora-check --help\n",
                     printableLine(command.folder).c_str());
        return 2;
    }
    if (monitor) {
        const check::MonitorVerdict verdict = check::runMonitor(command, clock);
        // One line, flushed at once, and the state's number as the exit code.
        std::printf("%s\n", verdict.line.c_str());
        std::fflush(stdout);
        return verdict.exitCode();
    }
    // The version line heads the report; runChecks writes the rest and gives the exit status.
    std::printf("kelvora-check %s\n", KELVORA_VERSION);
    return check::runChecks(command, clock, stdout);
}
