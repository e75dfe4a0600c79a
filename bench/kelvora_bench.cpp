// kelvora-bench: the program's own cost beside the database's work, as
// ratios measured side by side in one run.
//
//   kelvora-bench --data <folder> [--runs N] [--slow-runs N] [--only
//   get|get-index|get-noindex|retrv|unsent|send|slow|start] kelvora-bench --smoke
//
// The folder holds bench-index.fdb and bench-noindex.fdb (kelvora-bench-db)
// and demo.fdb (kelvora-demo-db); the benchmark works on copies of them.
// Each figure is the median of N runs (after one warm-up run of each side),
// the program and its yardstick taken in turns so that noise hits both alike.
// --smoke builds small databases and runs every measurement once, checking
// that each works, not its figures.

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/date_picker.h"
#include "app/frm_Kelvora.h"
#include "app/kelvora_application.h"
#include "app/message_boxes.h"
#include "bench/bench_data.h"
#include "bench/bench_harness.h"
#include "bench/direct_db.h"
#include "bench/slow_link.h"
#include "bench/startup_probe.h"
#include "core/clock.h"
#include "cycle/get_sales.h"
#include "cycle/retrv.h"
#include "cycle/send.h"
#include "cycle/unsent_days.h"
#include "db/database_client.h"
#include "firebird/firebird_client.h"
#include "settings/submission_record.h"
#include "sql/sql_connection.h"
#include "statements/get_sales.h"
#include "statements/journal_listing.h"
#include "statements/unsent_days.h"
#include "submit/browser_launcher.h"
#include "text/formats.h"
#include "text/sql_text.h"

namespace {

using namespace kelvora;
using namespace kelvora::bench;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// ---- the measurements ------------------------------------------------------

std::string totalText(double sum) { return formatTotal(sum, RegionalSettings::englishUnitedStates()); }

// GET Sales of the last sales day: the click to the END entry against the
// same seven statements.
bool measureGetSales(const std::string& name, const std::string& folder, const std::string& database, int runs,
                     bool warmUp, double goal) {
    // The window and the direct attachment open the same database file, so both sides read
    // identical data.
    BenchWindow w(folder, database);
    bench::DirectDatabase direct(database);
    const CalendarDate day = bench::lastSalesDay();
    require(w.find<DatePicker>("wwDBDateTimePicker1")->calendarDate() == day,
            "the sales date picker is not on the last day");
    auto* log = w.find<QPlainTextEdit>("Memo_Log");

    // statements[0] is the already-sent check. The rest are one total query per payment category
    // in paymentCategories() order, so sums[i] lines up with category i.
    std::vector<std::string> statements{joinStatementLines({statements::alreadySentQuery(kStore, day)})};
    for (const PaymentCategory& c : paymentCategories())
        statements.push_back(joinStatementLines(statements::totalQueryLines(day, kStore, c.defaultFilter())));

    std::vector<double> sums;
    auto program = [&] {
        log->clear();  // as start-up leaves it
        const double ms = w.click("BitBtnGET");
        require(w.boxes.shown.empty(), "GET Sales showed: " + (w.boxes.shown.empty() ? "" : w.boxes.shown[0]));
        // The log was cleared before the click, so an END entry found here can only come from this
        // click.
        require(w.window->logText().find("< END ") != std::string::npos, "GET Sales wrote no END entry");
        return ms;
    };
    auto baseline = [&] {
        const auto start = Clock::now();
        // Cleared on every run, so after alternate, sums holds the last yardstick run's totals;
        // the window's fields are compared with those.
        sums.clear();
        const bench::DirectResult sent = direct.query(statements[0]);
        for (std::size_t i = 1; i < statements.size(); ++i)
            sums.push_back(direct.query(statements[i]).firstValue.value_or(0));
        const double ms = msSince(start);
        // The journal ends the day before lastSalesDay, so the already-sent check must find no
        // rows.
        require(sent.rows == 0, "the benchmark day is already in the journal");
        return ms;
    };
    Series p, b;
    alternate(runs, warmUp, program, baseline, p, b);
    // The window's totals are the database's.
    for (std::size_t i = 0; i < paymentCategories().size(); ++i) {
        // The window's field must show the category's prefix followed by the database sum,
        // formatted as the program formats totals.
        const std::string expected = std::string(paymentCategories()[i].parameterPrefix) + totalText(sums[i]);
        const std::string shown =
            w.find<QLineEdit>(std::string(paymentCategories()[i].parameterField).c_str())->text().toStdString();
        require(shown == expected, "GET Sales shows " + shown + ", the database sums " + expected);
    }
    // Guards against an empty day, on which every comparison above would pass on zeros.
    require(sums[0] > 0, "no cash payments on the benchmark day");
    return printComparison(name, p, b, goal);
}

// RETRV of every journal row against fetching the rows and their memos.
bool measureRetrieve(const std::string& folder, const std::string& database, int runs, bool warmUp) {
    BenchWindow w(folder, database);
    bench::DirectDatabase direct(database);
    // Counts the store's journal rows; value_or(0) turns a missing count into 0, which the check
    // below rejects.
    const auto count = static_cast<std::size_t>(
        direct.query("SELECT COUNT(*) FROM STK_PERIOD_CLOSE WHERE S_STORE='" + std::string(kStore) + "'")
            .firstValue.value_or(0));
    require(count > 0, "the journal is empty");
    // The journal holds one row a day ending the day before lastSalesDay, so a range starting
    // count days back from it covers every row.
    const CalendarDate from = bench::firstJournalDay(count), to = bench::lastSalesDay();
    w.find<DatePicker>("wwDBDateTimePicker2")->setCalendarDate(from);
    w.find<DatePicker>("wwDBDateTimePicker3")->setCalendarDate(to);
    w.showPage("LabelTab3");
    auto* list = w.find<QListWidget>("ListBox_GETLog");
    const std::string sql = joinStatementLines(statements::journalListingLines(kStore, from, to));

    auto program = [&] {
        const double ms = w.click("BitBtnRETR");
        require(w.boxes.shown.empty(), "RETRV showed: " + (w.boxes.shown.empty() ? "" : w.boxes.shown[0]));
        // Each click lists the range again, so after every run the list must hold exactly count
        // rows, not an accumulation.
        require(static_cast<std::size_t>(list->count()) == count,
                "RETRV listed " + std::to_string(list->count()) + " of " + std::to_string(count) + " rows");
        return ms;
    };
    auto baseline = [&] {
        const auto start = Clock::now();
        const bench::DirectResult r = direct.query(sql);
        const double ms = msSince(start);
        // blobBytes > 0 shows that the memos were read as well as the rows.
        require(r.rows == count && r.blobBytes > 0, "the listing statement read " + std::to_string(r.rows) + " rows");
        return ms;
    };
    Series p, b;
    alternate(runs, warmUp, program, baseline, p, b);
    const bool met = printComparison("RETRV (" + std::to_string(count) + " rows)", p, b, 1.0);

    // Where the program's time goes: the same listing code with a view that
    // only collects the lines, without and with the event handling per row.
    class Collecting final : public cycle::IListingView {
    public:
        // Turns on event handling after each row, the only difference between the two runs of
        // listing below.
        bool events = false;
        std::size_t lines = 0;
        void clearList() override { lines = 0; }
        // Only non-empty lines are counted; the check against count relies on this.
        void appendLine(const std::string& line) override { lines += !line.empty(); }
        void processPendingEvents() override {
            if (events) QApplication::processEvents();
        }
        // A listing error becomes a Failure instead of a box, which ends the measurement.
        void plainBox(const std::string& text) override { throw Failure("the listing failed: " + text); }
    } view;
    // A separate connection through the program's own client, so the window's connection and state
    // are left untouched.
    sql::SqlConnection connection(firebird::makeFirebirdClient());
    connection.setParameterList(sql::connectParameterList(database));
    sql::SqlQuery query(connection);
    auto listing = [&](bool events) {
        view.events = events;
        const auto start = Clock::now();
        cycle::retrv(query, kStore, from, to, view, RegionalSettings::englishUnitedStates());
        const double ms = msSince(start);
        require(view.lines == count, "the listing code listed " + std::to_string(view.lines) + " rows");
        return ms;
    };
    Series alone, withEvents;
    // Pairs the listing without and with event handling; the difference between the medians is
    // what handling events after each row costs.
    alternate(
        runs, warmUp, [&] { return listing(false); }, [&] { return listing(true); }, alone, withEvents);
    std::printf(
        "  where the time goes: the listing code alone %.2f ms, with the event handling after each row %.2f ms\n",
        alone.median(), withEvents.median());
    // The listing code's own work, without the window's, in pairs with the fetch.
    Series listed, fetched;
    // Pairs the listing code, with no window involved, against the bare fetch. Its verdict joins
    // the window's in the return value.
    alternate(
        runs, warmUp, [&] { return listing(false); }, baseline, listed, fetched);
    const bool listingMet =
        printComparison("RETRV listing code alone (" + std::to_string(count) + " rows)", listed, fetched, 1.2);
    return met && listingMet;
}

// SEND after a GET Sales: log, insert, browser start (recorded) against the insert alone.
bool measureSend(const std::string& folder, const std::string& database, int runs, bool warmUp) {
    BenchWindow w(folder, database);
    bench::DirectDatabase direct(database);
    const CalendarDate day = bench::lastSalesDay();
    // One GET Sales first puts the window where SEND starts from, with the totals in the fields;
    // its time is not kept.
    w.click("BitBtnGET");
    require(w.boxes.shown.empty(), "GET Sales before SEND showed a message");
    auto* send = w.find<QPushButton>("BitBtnSEND");
    std::string memo;

    auto program = [&] {
        send->setEnabled(true);  // as GET Sales leaves it
        const std::size_t before = w.launcher.urls.size();
        const double ms = w.click("BitBtnSEND");
        const std::string log = w.window->logText();
        require(log.find(cycle::kPostingError) == std::string::npos, "SEND could not journal the submission");
        // The launcher records the URL instead of opening a browser, so each SEND must add exactly
        // one.
        require(w.launcher.urls.size() == before + 1, "SEND started no browser");
        // The journal memo is the log without its END line.
        const auto end = log.rfind("> END ");
        require(end != std::string::npos, "SEND wrote no END entry");
        // Kept for the next yardstick run, which inserts the same memo text the program has just
        // stored.
        memo = log.substr(0, end);
        return ms;
    };
    auto baseline = [&] {
        const auto start = Clock::now();
        direct.insertJournalRow(day, memo, kStore);
        return msSince(start);
    };
    const std::string countSql = "SELECT COUNT(*) FROM STK_PERIOD_CLOSE WHERE S_DATE='" + sqlDateText(day) + "'";
    // The count is taken before the first run, for comparison with the count after the last.
    const double rowsBefore = direct.query(countSql).firstValue.value_or(0);
    Series p, b;
    alternate(runs, warmUp, program, baseline, p, b);
    const double rowsAfter = direct.query(countSql).firstValue.value_or(0);
    // Every program run and every yardstick run inserts one row for the day, so the count must
    // grow by two per pair, warm-up included. For example, 11 runs with warm-up give 24 rows.
    require(rowsAfter - rowsBefore == 2.0 * (runs + (warmUp ? 1 : 0)),
            "SEND and its yardstick did not store every row");
    return printComparison("SEND", p, b, 1.2);
}

// ---- Unsent days ----------------------------------------------------------

// "Unsent days" over the 31 days ending with the last sales day, for a store
// without journal rows (every day with sales is listed), against fetching the
// same statement's rows.
bool measureUnsentDays(const std::string& folder, const std::string& database, int runs, bool warmUp) {
    BenchWindow w(folder, database);
    bench::DirectDatabase direct(database);
    // The generated journal holds only store "0000"'s rows, so this store has none and every day
    // in the range with sales is unsent.
    const char* const store = "0001";
    // from is 30 days back, so the range holds 31 days counting both ends.
    const CalendarDate to = bench::lastSalesDay(), from = bench::addDays(to, -30);
    w.find<QLineEdit>("edtStore")->setText(QString::fromLatin1(store));
    w.find<DatePicker>("wwDBDateTimePicker2")->setCalendarDate(from);
    w.find<DatePicker>("wwDBDateTimePicker3")->setCalendarDate(to);
    w.showPage("LabelTab3");
    auto* list = w.find<QListWidget>("ListBox_GETLog");
    const std::string sql = joinStatementLines(statements::unsentDaysLines(store, from, to));
    // The expected day count comes from the database itself, before any timing.
    const std::size_t days = direct.query(sql).rows;
    require(days > 0, "no unsent days in the benchmark range");

    auto program = [&] {
        const double ms = w.click("BitBtnUNSENT");
        require(w.boxes.shown.empty(), "Unsent days showed: " + (w.boxes.shown.empty() ? "" : w.boxes.shown[0]));
        require(static_cast<std::size_t>(list->count()) == days,
                "Unsent days listed " + std::to_string(list->count()) + " of " + std::to_string(days) + " days");
        return ms;
    };
    auto baseline = [&] {
        const auto start = Clock::now();
        const bench::DirectResult r = direct.query(sql);
        const double ms = msSince(start);
        require(r.rows == days, "the statement read " + std::to_string(r.rows) + " rows");
        return ms;
    };
    Series p, b;
    alternate(runs, warmUp, program, baseline, p, b);
    const bool met = printComparison("Unsent days (31 days, " + std::to_string(days) + " listed)", p, b, 1.1);

    // Where the program's time goes: the listing code through the program's
    // database client with a view that only counts the lines.
    class Counting final : public cycle::IUnsentDaysView {
    public:
        std::size_t lines = 0;
        void clearList() override { lines = 0; }
        // Both kinds of entry count as one listed line each.
        void appendLine(const std::string&) override { ++lines; }
        void appendDay(const std::string&, const CalendarDate&) override { ++lines; }
        void processPendingEvents() override {}
        void plainBox(const std::string& text) override { throw Failure("the listing failed: " + text); }
    } view;
    sql::SqlConnection connection(firebird::makeFirebirdClient());
    connection.setParameterList(sql::connectParameterList(database));
    sql::SqlQuery query(connection);
    auto listing = [&] {
        const auto start = Clock::now();
        cycle::unsentDays(query, store, from, to, view, RegionalSettings::englishUnitedStates());
        const double ms = msSince(start);
        require(view.lines == days, "the listing code listed " + std::to_string(view.lines) + " days");
        return ms;
    };
    Series alone, direct2;
    // Only printed for orientation; the function's verdict comes from the window comparison alone.
    alternate(runs, warmUp, listing, baseline, alone, direct2);
    std::printf("  where the time goes: the listing code alone %.2f ms, the bare statement %.2f ms\n", alone.median(),
                direct2.median());
    return met;
}

// Start-up of the real executable to its window against the least Qt program
// that shows one window attached to the same database.
int measureStartup(const std::string& work, const std::string& kelvora, const std::string& minimal,
                   const std::string& demo, int runs, bool warmUp, bool& met) {
    std::string why;
    // Without a private display there are no start-up figures. The caller gets kSkipCode and keeps
    // the verdict it already had.
    auto display = bench::PrivateDisplay::start(why);
    if (!display) {
        std::printf("start-up: not measured: %s\n", why.c_str());
        return kSkipCode;
    }
    const std::string folder = work + "/start";
    writeSettings(folder, demo);
    const std::string copy = folder + "/Kelvora";
    // The executable is copied beside the settings file written just above, so it starts on the
    // demo database.
    fs::copy_file(kelvora, copy, fs::copy_options::overwrite_existing);
    const std::string logPath = work + "/start.log";
    std::printf("start-up: on Xvfb %s; the built-in connection's server at 127.0.0.1:3050 is %s\n",
                display->name().c_str(), serverListening() ? "listening" : "not listening");

    Series pTime, bTime, pMemory, bMemory;
    // Each run lets the window settle for 200 ms (first paint) before it is closed.
    auto sample = [&](const std::vector<std::string>& command, Series* time, Series* memory) {
        const bench::StartupSample s = display->run(command, logPath, 200);
        // A failed start ends the whole measurement; the message names the file that holds the
        // child's output.
        if (!s.ok) throw Failure(s.error + " (output in " + logPath + ")");
        if (time) time->values.push_back(s.secondsToWindow * 1000);
        // Memory is stored in KiB and scaled to MiB only for printing; the ratio does not depend
        // on the unit.
        if (memory) memory->values.push_back(static_cast<double>(s.peakResidentKiB));
    };
    const std::vector<std::string> program{copy};
    // The yardstick is the minimal window program, given the same demo database.
    const std::vector<std::string> yardstick{minimal, demo};
    if (warmUp) {
        sample(program, nullptr, nullptr);
        sample(yardstick, nullptr, nullptr);
    }
    for (int i = 0; i < runs; ++i) {
        sample(program, &pTime, &pMemory);
        sample(yardstick, &bTime, &bMemory);
    }
    met = printComparison("start-up to the window", pTime, bTime, 1.3);
    // Joined with && so that a miss on start-up time is kept.
    met = printComparison("peak resident memory", pMemory, bMemory, 1.3, "MiB", 1.0 / 1024) && met;
    return 0;
}

// ---- set-up ----------------------------------------------------------------

void copyDatabase(const std::string& from, const std::string& to) {
    // Each measurement works on a copy in the temporary folder, so rows that SEND adds never reach
    // the source files.
    require(fs::exists(from), from + " is missing: build it with tools/bench.sh");
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

void makeSmokeData(const std::string& folder) {
    bench::BenchDataOptions o;
    // Small sizes keep a smoke run quick. Both databases share the seed and differ only in the
    // payment index.
    o.payments = 20000;
    o.journalRows = 200;
    o.forcedWrites = false;  // a test's throw-away files
    bench::generateBenchDatabase(folder + "/bench-index.fdb", o);
    o.paymentIndex = false;
    bench::generateBenchDatabase(folder + "/bench-noindex.fdb", o);
    const std::string demo = folder + "/demo.fdb";
    const pid_t pid = fork();
    if (pid == 0) {
        // The demo tool runs in a child process. If exec fails, _exit(127) leaves the child at
        // once instead of going on into the parent's code.
        execl(KELVORA_BENCH_DEMO_TOOL, KELVORA_BENCH_DEMO_TOOL, demo.c_str(), "--today", "2025-05-02",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The child must exit normally with status 0 and leave the file behind.
    require(WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(demo), "kelvora-demo-db failed");
}

int usage() {
    std::fprintf(stderr,
                 "usage: kelvora-bench --data <folder> [--runs N] [--slow-runs N] [--only "
                 "get|get-index|get-noindex|retrv|unsent|send|slow|start]\n"
                 "       kelvora-bench --smoke\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The window draws into memory; the start-up runs get a display of their own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QT_QPA_PLATFORM has to be set before the application object below is created, because Qt
    // reads it then.
    std::string data, only;
    int runs = 11;
    int slowRuns = 5;
    bool smoke = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--data" && i + 1 < argc) {
            data = argv[++i];
        } else if (arg == "--runs" && i + 1 < argc) {
            // atoi gives 0 for a non-number, and the check turns that into the usage message.
            runs = std::atoi(argv[++i]);
            if (runs < 1) return usage();
        } else if (arg == "--slow-runs" && i + 1 < argc) {
            slowRuns = std::atoi(argv[++i]);
            if (slowRuns < 1) return usage();
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (arg == "--smoke") {
            smoke = true;
        } else {
            return usage();
        }
    }
    if (!smoke && data.empty()) return usage();
    // A smoke run measures once, with no warm-up.
    if (smoke) runs = 1;
    const bool warmUp = !smoke;
    // "get" stands for both of its variants.
    auto wanted = [&](const std::string& what) {
        // An empty --only selects every measurement; "get" selects both get-index and get-noindex.
        return only.empty() || only == what || (what.rfind("get-", 0) == 0 && only == "get");
    };

    // The program's own application object, so its event loop is measured too.
    KelvoraApplication app(argc, argv);
    // The copies and the window folders live here and are removed when work goes out of scope.
    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "kelvora-bench: no temporary folder\n");
        return 1;
    }
    const std::string dir = work.path().toStdString();
    bool met = true;
    int startup = 0;
    try {
        if (smoke) {
            data = dir + "/data";
            fs::create_directories(data);
            makeSmokeData(data);
        }
        std::printf("kelvora-bench: %d runs a figure%s; load average %s\n", runs, warmUp ? " after a warm-up" : "",
                    loadAverage().c_str());
        const std::string indexed = dir + "/bench-index.fdb", plain = dir + "/bench-noindex.fdb";
        const std::string demo = dir + "/demo.fdb";
        // get-index, retrv, unsent and send share one copy. GET Sales requires lastSalesDay to be
        // unjournaled, so it must run before send, which journals that day.
        if (wanted("get-index") || wanted("retrv") || wanted("unsent") || wanted("send"))
            copyDatabase(data + "/bench-index.fdb", indexed);
        if (wanted("get-noindex")) copyDatabase(data + "/bench-noindex.fdb", plain);
        if (wanted("start")) copyDatabase(data + "/demo.fdb", demo);

        if (wanted("get-index"))
            met = measureGetSales("GET Sales (index)", dir + "/get-index", indexed, runs, warmUp, 1.0) && met;
        if (wanted("get-noindex"))
            met = measureGetSales("GET Sales (no index)", dir + "/get-noindex", plain, runs, warmUp, 0.3) && met;
        // SEND adds journal rows: it runs after the listing.
        if (wanted("retrv")) met = measureRetrieve(dir + "/retrv", indexed, runs, warmUp) && met;
        if (wanted("unsent")) met = measureUnsentDays(dir + "/unsent", indexed, runs, warmUp) && met;
        if (wanted("send")) met = measureSend(dir + "/send", indexed, runs, warmUp) && met;
        if (wanted("slow")) {
            // A copy of its own, opened by the server only; each pair costs seconds.
            const std::string slow = dir + "/bench-slow.fdb";
            copyDatabase(data + "/bench-index.fdb", slow);
            // In a smoke run, runs is 1, so this still measures one pair.
            met = measureSlowLink(dir + "/slow", slow, std::min(runs, slowRuns), warmUp) && met;
        }
        if (wanted("start")) {
            bool startMet = true;
            // The start-up measurement reports its verdict through startMet and returns kSkipCode
            // when it could not run.
            startup = measureStartup(dir, KELVORA_BENCH_PROGRAM, KELVORA_BENCH_WINDOW, demo, runs, warmUp, startMet);
            met = startMet && met;
        }
        std::printf("load average at the end %s\n", loadAverage().c_str());
    } catch (const kelvora::db::DatabaseError& e) {
        // Database errors are caught first so that their engine codes are printed.
        std::fprintf(stderr, "kelvora-bench: %s\n", kelvora::db::textWithEngineCodes(e).c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvora-bench: %s\n", e.what());
        return 1;
    }
    if (smoke) {
        // A smoke run checks that every measurement works, not its figures.
        if (startup == kSkipCode) return kSkipCode;
        std::printf("smoke run: every measurement worked\n");
        return 0;
    }
    // The exit status stays 0 whether or not every goal was met; only the printed verdict differs.
    std::printf(met ? "every ratio meets its goal\n" : "some ratio misses its goal\n");
    return 0;
}
