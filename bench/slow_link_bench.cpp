#include "bench/bench_harness.h"
#include "statements/get_sales.h"

namespace kelvora::bench {

// GET Sales, RETRV of a month and SEND through the server behind a slow link
// (a relay holding every piece 10 ms each way), against the same statements
// sent bare through the same link. Round trips decide the time here: each
// side's are counted at the relay (a client's request after an answer).
bool measureSlowLink(const std::string& folder, const std::string& path, int runs, bool warmUp) {
    if (!serverListening()) {
        std::printf("slow link: not measured: no Firebird server on 127.0.0.1:3050\n");
        return true;
    }
    SlowLink link(3050, std::chrono::milliseconds(10));
    const std::string location = "127.0.0.1/" + std::to_string(link.port()) + ":" + path;
    const double roundTripMs = 2.0 * static_cast<double>(link.oneWay().count());
    const std::string via = " over a slow link (" + std::to_string(static_cast<int>(roundTripMs)) + " ms round trip)";
    std::printf("slow link: 127.0.0.1:%d relays to the server at 127.0.0.1:3050, %lld ms each way\n", link.port(),
                static_cast<long long>(link.oneWay().count()));
    BenchWindow w(folder, location);
    DirectDatabase direct(location, true);
    const CalendarDate day = lastSalesDay();
    bool met = true;

    // Runs the pairs, counting each side's round trips at the relay.
    auto compare = [&](const std::string& name, double goal, const std::function<double()>& program,
                       const std::function<double()>& baseline) {
        Series pTurns, bTurns;
        auto counted = [&](const std::function<double()>& f, Series& turns) {
            return [&f, &turns, &link] {
                const long before = link.turns();
                const double ms = f();
                turns.values.push_back(static_cast<double>(link.turns() - before));
                return ms;
            };
        };
        Series p, b;
        alternate(runs, warmUp, counted(program, pTurns), counted(baseline, bTurns), p, b);
        met = printComparison(name + via, p, b, goal) && met;
        std::printf("  round trips%s: program %.0f (time / %.0f ms: %.1f), yardstick %.0f (%.1f)\n", via.c_str(),
                    pTurns.median(), roundTripMs, p.median() / roundTripMs, bTurns.median(), b.median() / roundTripMs);
        return pTurns.median() - bTurns.median();
    };

    // GET Sales: the same seven statements (the already-sent check, six sums).
    auto* log = w.find<QPlainTextEdit>("Memo_Log");
    std::vector<std::string> statements{joinStatementLines({statements::alreadySentQuery(kStore, day)})};
    for (const PaymentCategory& c : paymentCategories())
        statements.push_back(joinStatementLines(statements::totalQueryLines(day, kStore, c.defaultFilter())));
    compare(
        "GET Sales", 0.35,
        [&] {
            log->clear();
            const double ms = w.click("BitBtnGET");
            require(w.boxes.shown.empty(), "GET Sales showed: " + (w.boxes.shown.empty() ? "" : w.boxes.shown[0]));
            return ms;
        },
        [&] {
            const auto start = Clock::now();
            for (const std::string& sql : statements) direct.query(sql);
            return msSince(start);
        });

    // RETRV of the last month of journal rows.
    const CalendarDate to = addDays(day, -1), from = addDays(to, -30);
    w.find<DatePicker>("wwDBDateTimePicker2")->setCalendarDate(from);
    w.find<DatePicker>("wwDBDateTimePicker3")->setCalendarDate(to);
    w.showPage("LabelTab3");
    auto* list = w.find<QListWidget>("ListBox_GETLog");
    const std::string sql = joinStatementLines(statements::journalListingLines(kStore, from, to));
    std::size_t rows = 0;
    compare(
        "RETRV (a month)", 0.15,
        [&] {
            const double ms = w.click("BitBtnRETR");
            require(w.boxes.shown.empty(), "RETRV showed a message");
            return ms;
        },
        [&] {
            const auto start = Clock::now();
            rows = direct.query(sql).rows;
            return msSince(start);
        });
    require(rows > 0 && static_cast<std::size_t>(list->count()) == rows, "RETRV listed another number of rows");
    std::printf("  %zu rows; the yardstick reads each memo with round trips of its own (open, read, close)\n", rows);
    w.showPage("LabelTab1");

    // SEND after the GET Sales above: the journal insert alone as yardstick.
    auto* send = w.find<QPushButton>("BitBtnSEND");
    std::string memo;
    compare(
        "SEND", 1.05,
        [&] {
            send->setEnabled(true);
            const double ms = w.click("BitBtnSEND");
            const std::string text = w.window->logText();
            require(text.find(cycle::kPostingError) == std::string::npos, "SEND could not journal the submission");
            memo = text.substr(0, text.rfind("> END "));
            return ms;
        },
        [&] {
            const auto start = Clock::now();
            direct.insertJournalRow(day, memo, kStore);
            return msSince(start);
        });
    return met;
}

}  // namespace kelvora::bench
