/*
 * Shared pieces of the benchmark's measurements: statistics over repeated timings, the loop that
 * alternates the two sides, small host probes, and BenchWindow, which builds the program's real
 * window with recording message boxes, a fixed clock and a recording browser launcher. A
 * measurement builds a BenchWindow and times clicks on its buttons with click(). It runs a
 * yardstick in turns with alternate(), then hands both Series to printComparison, whose return
 * value says whether the ratio of medians met its goal. require throws Failure, which ends the
 * measurement and carries its message up to main.
 */
#pragma once
// What the benchmark's measurements share: figures and their comparison,
// and the program's window with recording seams.

#include "app/date_picker.h"
#include "app/frm_Kelvora.h"
#include "app/message_boxes.h"
#include "bench/bench_data.h"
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

namespace kelvora::bench {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The exit code main returns from a smoke run when the start-up measurement could not run.
inline constexpr int kSkipCode = 77;
// The store whose journal rows the generated data holds; the settings file names it as the default
// store.
inline const char* const kStore = kJournalStore;

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Every check in the benchmark goes through here, so a failed check ends the measurement as an
// exception that main catches.
inline void require(bool condition, const std::string& what) {
    if (!condition) throw Failure(what);
}

// ---- figures ---------------------------------------------------------------

inline double median(std::vector<double> v) {
    // Sorts a copy. An even count averages the middle pair: {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
    // The vector must not be empty.
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Series {
    std::vector<double> values;
    double median() const { return bench::median(values); }
    // min and max dereference the element they find, so they also need at least one value.
    double min() const { return *std::min_element(values.begin(), values.end()); }
    double max() const { return *std::max_element(values.begin(), values.end()); }
};

inline void printFigure(const char* side, const Series& s, const char* unit, double scale = 1) {
    std::printf("  %-9s %10.2f %s   (%zu runs, %.2f .. %.2f)\n", side, s.median() * scale, unit, s.values.size(),
                s.min() * scale, s.max() * scale);
}

// Medians, each pair's ratio, and the ratio of the medians against its goal.
inline bool printComparison(const std::string& name, const Series& program, const Series& baseline, double goal,
                            const char* unit = "ms", double scale = 1) {
    std::printf("%s\n", name.c_str());
    printFigure("program", program, unit, scale);
    printFigure("yardstick", baseline, unit, scale);
    Series pairs;
    // Pairs by index. alternate pushes to both series in each pass, so program.values[i] was taken
    // just before baseline.values[i]. baseline must hold at least as many values as program.
    for (std::size_t i = 0; i < program.values.size(); ++i)
        pairs.values.push_back(program.values[i] / baseline.values[i]);
    std::printf("  ratio of each pair: median %.3f, %.3f .. %.3f\n", pairs.median(), pairs.min(), pairs.max());
    // The verdict uses the ratio of the medians, not the median of the pair ratios printed above.
    // For example, medians of 12 ms and 10 ms give 1.20, which misses a goal of 1.0.
    const double ratio = program.median() / baseline.median();
    std::printf("ratio %s = %.2f (goal <= %.2f)%s\n", name.c_str(), ratio, goal, ratio <= goal ? "" : "  MISSED");
    std::fflush(stdout);
    return ratio <= goal;
}

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs `program` and `baseline` in turns: one untimed warm-up of each, then `runs` pairs.
inline void alternate(int runs, bool warmUp, const std::function<double()>& program,
                      const std::function<double()>& baseline, Series& p, Series& b) {
    // Warm-up results are thrown away. Each timed pass runs the program first and then its
    // yardstick, so slow drift in the machine affects both halves of a pair.
    if (warmUp) {
        program();
        baseline();
    }
    for (int i = 0; i < runs; ++i) {
        p.values.push_back(program());
        b.values.push_back(baseline());
    }
}

inline std::string loadAverage() {
    // The first three fields of /proc/loadavg are the 1, 5 and 15 minute load averages; an
    // unreadable file gives blanks.
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

inline bool serverListening() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(3050);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A blocking connect to port 3050 on loopback. The result is true only if something accepts,
    // and the socket is closed either way.
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return up;
}

// ---- the window with recording seams --------------------------------------

class RecordingBoxes final : public IMessageBoxes {
public:
    // Every kind of box lands in one list, so checking that the list is empty covers all of them.
    std::vector<std::string> shown;
    void plainBox(const std::string& text) override { shown.push_back(text); }
    void errorBox(const std::string& text) override { shown.push_back(text); }
    void unhandledFailureBox(const std::string& message) override { shown.push_back(message); }
};

class FixedClock final : public IClock {
public:
    LocalDateTime time;
    LocalDateTime now() const override { return time; }
};

class RecordingLauncher final : public submit::IBrowserLauncher {
public:
    std::vector<std::string> urls;
    void open(const std::string& url) override { urls.push_back(url); }
};

inline void writeSettings(const std::string& folder, const std::string& database) {
    fs::create_directories(folder);
    std::ofstream ini(folder + "/Kelvora.ini", std::ios::binary | std::ios::trunc);
    // Written with CR LF line ends. Truncation drops any earlier settings in this folder.
    ini << "[General]\r\nFDB_SALES_FILE=" << database << "\r\nDEFAULT_STORE=" << kStore << "\r\n";
    require(ini.good(), "cannot write " + folder + "/Kelvora.ini");
}

// The program's window as start-up leaves it, shown (offscreen), on `database`,
// its settings file beside a pretend executable in `folder`.
class BenchWindow {
public:
    RecordingBoxes boxes;
    FixedClock clock;
    RecordingLauncher launcher;
    QPointer<TfrmKelvora> window;

    BenchWindow(const std::string& folder, const std::string& database) {
        writeSettings(folder, database);
        // The day after the last sales day: the date picker starts on that day.
        clock.time = {addDays(lastSalesDay(), 1), 9, 5, 7};
        WindowServices s;
        s.boxes = &boxes;
        s.clock = &clock;
        s.launcher = &launcher;
        // The settings file sits beside this path, where writeSettings has just put Kelvora.ini.
        s.executablePath = folder + "/Kelvora";
        s.client = firebird::makeFirebirdClient();
        // The built-in location answers nowhere, so nothing waits on a server.
        s.builtInParameterList = sql::builtInParameterList();
        for (auto& line : s.builtInParameterList)
            if (line.rfind("Database=", 0) == 0) line = "Database=/nonexistent/kelvora-bench.fdb";
        s.readRegional = [] { return RegionalSettings::englishUnitedStates(); };
        // The window is created, then FormCreate is called by hand, then the window is shown. The
        // checks below need start-up to be finished: the window connected and no message shown.
        window = new TfrmKelvora(std::move(s));
        window->FormCreate(window);
        window->show();
        require(QTest::qWaitForWindowExposed(window), "the window was never shown");
        require(window->connection().connected(), "the window did not connect to " + database);
        require(boxes.shown.empty(), "start-up showed a message: " + (boxes.shown.empty() ? "" : boxes.shown[0]));
    }
    // QPointer gives null if the window was already destroyed, and deleting null does nothing.
    ~BenchWindow() { delete window.data(); }

    template <typename T = QWidget>
    T* find(const char* name) const {
        // Components are looked up by object name. A missing one fails the measurement instead of
        // returning null.
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        require(w != nullptr, std::string("no component ") + name);
        return w;
    }
    // Handles what the last click left pending (painting), outside the timing.
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    void showPage(const char* link) {
        // Calls the tab link's click handler directly, with the link as its argument, then lets
        // the page change paint before any timing.
        window->LabelTab1Click(find(link));
        settle();
    }
    double click(const char* button) {
        QPushButton* b = find<QPushButton>(button);
        const auto start = Clock::now();
        // Only the synchronous click and the slot it runs are timed; the painting it queues is
        // handled afterward by settle.
        b->click();
        const double ms = msSince(start);
        settle();
        return ms;
    }
};

// GET Sales, RETRV of a month and SEND over a slow link (slow_link_bench.cpp).
bool measureSlowLink(const std::string& folder, const std::string& path, int runs, bool warmUp);

}  // namespace kelvora::bench
