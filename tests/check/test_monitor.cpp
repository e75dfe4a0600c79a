// kelvora-check's command line and the monitor's verdict line, without a
// database: threshold ranges as monitoring systems write them, wrong command
// lines and their exit codes, the days that end yesterday by a fixed clock,
// and the one line with its exit code.

#include <QtTest>

#include "check/command_line.h"
#include "check/monitor.h"
#include "check/threshold_range.h"
#include "core/date_time.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/test_support.h"

using namespace kelvora;
using namespace kelvora::check;

namespace {

// Splits on blanks and drops empty parts, so "" gives no arguments at all and "--monitor --days
// 31" gives three; an argument can never hold a blank.
std::vector<std::string> split(const QString& arguments) {
    std::vector<std::string> list;
    for (const QString& a : arguments.split(' ', Qt::SkipEmptyParts)) list.push_back(a.toStdString());
    return list;
}

// Parses each blank-separated ISO date and dereferences the result, so every row that uses it
// passes only real days; "" gives an empty list, which means no unsent day.
std::vector<CalendarDate> dates(const QString& isoDates) {
    std::vector<CalendarDate> list;
    for (const QString& d : isoDates.split(' ', Qt::SkipEmptyParts)) list.push_back(*parseIsoDate(d.toStdString()));
    return list;
}

}  // namespace

// Data-driven QtTest: for each slot with a _data twin, QtTest runs the slot once per row and
// QFETCH reads that row's columns by name.
class TestMonitor : public QObject {
    Q_OBJECT
private slots:
    void isoDates_data();
    void isoDates();
    void thresholdRanges_data();
    void thresholdRanges();
    void commandLines_data();
    void commandLines();
    void wrongCommandLines_data();
    void wrongCommandLines();
    void daysEndingYesterday_data();
    void daysEndingYesterday();
    void verdictLines_data();
    void verdictLines();
    void failureLines();
};

// Valid rows must round-trip exactly. Invalid rows cover the calendar (leap years, month lengths,
// day 0, month 13, year 0) and the strict form: four-digit year, two-digit month and day, dashes,
// no sign and no surrounding blanks.
void TestMonitor::isoDates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("a day") << "2026-12-09" << true;
    QTest::newRow("leap day") << "2024-02-29" << true;
    QTest::newRow("first day of year 1") << "0001-01-01" << true;
    QTest::newRow("29 February, no leap year") << "2026-02-29" << false;
    QTest::newRow("31 April") << "2026-04-31" << false;
    QTest::newRow("month 13") << "2026-13-01" << false;
    QTest::newRow("day 0") << "2026-12-00" << false;
    QTest::newRow("year 0") << "0000-01-01" << false;
    QTest::newRow("one-digit month") << "2026-1-09" << false;
    QTest::newRow("slashes") << "2026/12/09" << false;
    QTest::newRow("a sign") << "+026-12-09" << false;
    QTest::newRow("trailing blank") << "2026-12-09 " << false;
    QTest::newRow("empty") << "" << false;
}

void TestMonitor::isoDates() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const std::optional<CalendarDate> date = parseIsoDate(text.toStdString());
    QCOMPARE(date.has_value(), valid);
    // Formatting the parsed date must give back the same text, so years are zero-padded to four
    // digits, as in "0001-01-01".
    if (valid) QCOMPARE(QString::fromStdString(isoDate(*date)), text);
}

void TestMonitor::thresholdRanges_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // The expected probe values that alert, joined by blanks in the order the probes are tried
    // below; "" means none alerts.
    QTest::addColumn<QString>("alerting");  // of the values -1 0 1 2 3 10 11 20 21
    // As the plugin guidelines give them.
    QTest::newRow("10: outside 0..10") << "10" << true << "-1 11 20 21";
    QTest::newRow("10: outside 10..inf") << "10:" << true << "-1 0 1 2 3";
    QTest::newRow("~:10 outside -inf..10") << "~:10" << true << "11 20 21";
    QTest::newRow("10:20 outside 10..20") << "10:20" << true << "-1 0 1 2 3 21";
    // A leading @ inverts the range, so the probes inside 10..20 (10, 11, 20) alert and the rest
    // stay quiet.
    QTest::newRow("@10:20 inside 10..20") << "@10:20" << true << "10 11 20";
    // A bare "0" is the range 0..0, so every probe except 0 alerts.
    QTest::newRow("0: never below 0") << "0" << true << "-1 1 2 3 10 11 20 21";
    QTest::newRow("2") << "2" << true << "-1 3 10 11 20 21";
    // "~:" has no bounds on either side, so no probe alerts.
    QTest::newRow("~: nothing alerts") << "~:" << true << "";
    QTest::newRow("@~:2") << "@~:2" << true << "-1 0 1 2";
    // The probes are whole numbers, so 2.5 gives the same alerting set as 2.
    QTest::newRow("decimal") << "2.5" << true << "-1 3 10 11 20 21";
    QTest::newRow("negative end") << "~:-1" << true << "0 1 2 3 10 11 20 21";
    // 3..3 holds one value, so every probe except 3 alerts.
    QTest::newRow("start equal to end") << "3:3" << true << "-1 0 1 2 10 11 20 21";
    QTest::newRow("start above end") << "20:10" << false << "";
    // A bare negative end is refused, while "~:-1" above, with its start at minus infinity, is
    // accepted.
    QTest::newRow("negative plain number") << "-1" << false << "";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("colon alone") << ":" << false << "";
    QTest::newRow("@ alone") << "@" << false << "";
    QTest::newRow("two colons") << "1:2:3" << false << "";
    QTest::newRow("tilde as end") << "0:~" << false << "";
    QTest::newRow("word") << "two" << false << "";
    QTest::newRow("infinity spelled") << "inf" << false << "";
    QTest::newRow("not a number") << "nan" << false << "";
    QTest::newRow("trailing text") << "2x" << false << "";
    QTest::newRow("blank") << " 2" << false << "";
}

void TestMonitor::thresholdRanges() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, alerting);
    const std::optional<ThresholdRange> range = parseThresholdRange(text.toStdString());
    QCOMPARE(range.has_value(), valid);
    // Rejected rows have nothing more to check.
    if (!range) return;
    // The range keeps its text exactly as given; the verdict lines echo it in the performance
    // data, as in "unsent_days=2;@1:3;@2:3;0".
    QCOMPARE(QString::fromStdString(range->text), text);
    QStringList alerted;
    for (const int value : {-1, 0, 1, 2, 3, 10, 11, 20, 21})
        if (range->alerts(value)) alerted << QString::number(value);
    QCOMPARE(alerted.join(' '), alerting);
}

// The defaults show up in the rows with no options: empty folder, no date, 7 days, warning "0" and
// critical "2". Help rows leave the other columns empty because commandLines stops before it reads
// them.
void TestMonitor::commandLines_data() {
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("date");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("critical");
    const int check = int(CheckMode::Check), monitor = int(CheckMode::Monitor), help = int(CheckMode::Help);
    QTest::newRow("nothing") << "" << check << ""
                             << "" << 7 << "0"
                             << "2";
    QTest::newRow("folder") << "/opt/kelvora" << check << "/opt/kelvora"
                            << "" << 7 << "0"
                            << "2";
    QTest::newRow("date and folder") << "--date 2026-12-09 /srv" << check << "/srv"
                                     << "2026-12-09" << 7 << "0"
                                     << "2";
    // A value may follow its option as the next argument or after "=", and the folder may come
    // before or after the options.
    QTest::newRow("date after =") << "/srv --date=2024-02-29" << check << "/srv"
                                  << "2024-02-29" << 7 << "0"
                                  << "2";
    QTest::newRow("monitor, defaults") << "--monitor" << monitor << ""
                                       << "" << 7 << "0"
                                       << "2";
    QTest::newRow("monitor, all") << "--monitor --days 31 --warning 1 --critical 5 /srv" << monitor << "/srv"
                                  << "" << 31 << "1"
                                  << "5";
    QTest::newRow("monitor, folder first, =")
        << "/srv --critical=@10:15 --monitor --days=1 --warning=@10:20" << monitor << "/srv"
        << "" << 1 << "@10:20"
        << "@10:15";
    // 366 is the largest --days accepted; 367 is refused in wrongCommandLines.
    QTest::newRow("most days") << "--monitor --days 366" << monitor << ""
                               << "" << 366 << "0"
                               << "2";
    // A warning equal to the default critical of 2 is accepted, so equal thresholds count as being
    // in order.
    QTest::newRow("equal thresholds") << "--monitor --warning 2" << monitor << ""
                                      << "" << 7 << "2"
                                      << "2";
    // "--" ends the options, so the next argument becomes the folder even though it starts with
    // dashes.
    QTest::newRow("folder after --") << "--monitor -- --w" << monitor << "--w"
                                     << "" << 7 << "0"
                                     << "2";
    QTest::newRow("help") << "--help" << help << ""
                          << "" << 7 << ""
                          << "";
    // Help is chosen even with an unknown option on the line, so --help never depends on the rest
    // of the command line being valid.
    QTest::newRow("help beats a wrong option") << "--monitor --bogus -h" << help << ""
                                               << "" << 7 << ""
                                               << "";
}

void TestMonitor::commandLines() {
    QFETCH(QString, arguments);
    QFETCH(int, mode);
    QFETCH(QString, folder);
    QFETCH(QString, date);
    QFETCH(int, days);
    QFETCH(QString, warning);
    QFETCH(QString, critical);
    const ParsedCommandLine parsed = parseCommandLine(split(arguments));
    // On failure QVERIFY2 prints the parser's error line, which says why a row meant to be valid
    // was refused.
    QVERIFY2(parsed.command, parsed.errorLine.c_str());
    QCOMPARE(int(parsed.command->mode), mode);
    // Help rows carry no folder, date or thresholds to compare.
    if (parsed.command->mode == CheckMode::Help) return;
    QCOMPARE(QString::fromStdString(parsed.command->folder), folder);
    // With no --date the optional is empty and compares as an empty QString, matching the "" in
    // the table.
    QCOMPARE(parsed.command->date ? QString::fromStdString(isoDate(*parsed.command->date)) : QString(), date);
    QCOMPARE(parsed.command->days, days);
    QCOMPARE(QString::fromStdString(parsed.command->warning.text), warning);
    QCOMPARE(QString::fromStdString(parsed.command->critical.text), critical);
}

// There are two families of error lines. Without --monitor, a "kelvora-check:" line goes to the
// standard error with exit code 2. With --monitor, a "KELVORA UNKNOWN -" line goes to the standard
// output with exit code 3. Every line ends with the pointer to --help.
void TestMonitor::wrongCommandLines_data() {
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("toStandardOutput");
    QTest::addColumn<int>("exitCode");
    const QString see = QStringLiteral("; see kelvora-check --help");
    // The check's own lines go to the standard error with exit code 2.
    QTest::newRow("two folders") << "/a /b"
                                 << "kelvora-check: one FOLDER at most" + see << false << 2;
    QTest::newRow("unknown option") << "--verbose"
                                    << "kelvora-check: unknown option \"--verbose\"" + see << false << 2;
    QTest::newRow("date that does not exist")
        << "--date 2026-02-30"
        << "kelvora-check: --date \"2026-02-30\": no such day" + see << false << 2;
    QTest::newRow("date in another form")
        << "--date 09/12/2026"
        << "kelvora-check: --date \"09/12/2026\": not a date YYYY-MM-DD" + see << false << 2;
    QTest::newRow("date without value") << "--date"
                                        << "kelvora-check: --date needs a value" + see << false << 2;
    QTest::newRow("date twice") << "--date 2026-12-01 --date=2026-12-02"
                                << "kelvora-check: --date is given twice" + see << false << 2;
    // --days without --monitor is a plain check error, not a monitor UNKNOWN.
    QTest::newRow("days without --monitor") << "--days 3"
                                            << "kelvora-check: --days goes with --monitor only" + see << false << 2;
    // With --monitor, the UNKNOWN line on the standard output with exit code 3.
    QTest::newRow("negative days") << "--monitor --days -3"
                                   << "KELVORA UNKNOWN - --days \"-3\": a whole number of days from 1 to 366" + see
                                   << true << 3;
    QTest::newRow("no days") << "--monitor --days 0"
                             << "KELVORA UNKNOWN - --days \"0\": a whole number of days from 1 to 366" + see << true
                             << 3;
    QTest::newRow("too many days") << "--monitor --days 367"
                                   << "KELVORA UNKNOWN - --days \"367\": a whole number of days from 1 to 366" + see
                                   << true << 3;
    // A value far past the int range is refused and echoed exactly as typed.
    QTest::newRow("huge days") << "--monitor --days=99999999999999999999"
                               << "KELVORA UNKNOWN - --days \"99999999999999999999\": a whole number of days from 1 to "
                                  "366" +
                                      see
                               << true << 3;
    // --monitor comes after the bad --days here, yet the error is still the UNKNOWN form, so the
    // form depends on the whole command line and not on the order of its arguments.
    QTest::newRow("days as a fraction") << "--days 2.5 --monitor"
                                        << "KELVORA UNKNOWN - --days \"2.5\": a whole number of days from 1 to 366" +
                                               see
                                        << true << 3;
    // Out of order means some value alerts at critical but not at warning. With warning "5" and
    // critical "2", the value 3 is outside 0..2 but inside 0..5.
    QTest::newRow("thresholds out of order")
        << "--monitor --warning 5 --critical 2"
        << "KELVORA UNKNOWN - thresholds out of order: --critical \"2\" alerts where --warning \"5\" does not" + see
        << true << 3;
    // The default critical "2" against warning "3" hits the same rule: 3 alerts at critical only.
    QTest::newRow("default critical below warning")
        << "--monitor --warning 3"
        << "KELVORA UNKNOWN - thresholds out of order: --critical \"2\" alerts where --warning \"3\" does not" + see
        << true << 3;
    // With inside ranges, 16 to 20 alert under @10:20 but not under @10:15, so the wider critical
    // range is out of order.
    QTest::newRow("inside ranges out of order")
        << "--monitor --warning @10:15 --critical @10:20"
        << "KELVORA UNKNOWN - thresholds out of order: --critical \"@10:20\" alerts where --warning \"@10:15\" does "
           "not" +
               see
        << true << 3;
    QTest::newRow("range start above end")
        << "--monitor --critical 5:1"
        << "KELVORA UNKNOWN - --critical \"5:1\": not a range [@][start:][end] with start <= end" + see << true << 3;
    QTest::newRow("warning not a range") << "--monitor --warning=x"
                                         << "KELVORA UNKNOWN - --warning \"x\": not a range [@][start:][end] with "
                                            "start <= end" +
                                                see
                                         << true << 3;
    QTest::newRow("unknown option, monitor") << "--monitor -v"
                                             << "KELVORA UNKNOWN - unknown option \"-v\"" + see << true << 3;
    QTest::newRow("date with monitor") << "--monitor --date 2026-12-09"
                                       << "KELVORA UNKNOWN - --date does not go with --monitor" + see << true << 3;
    QTest::newRow("critical without value") << "--monitor --critical"
                                            << "KELVORA UNKNOWN - --critical needs a value" + see << true << 3;
    QTest::newRow("monitor twice") << "--monitor --monitor"
                                   << "KELVORA UNKNOWN - --monitor is given twice" + see << true << 3;
    // The "|" is echoed as "/" because a "|" in the line would start performance data.
    QTest::newRow("a | in an option") << "--monitor --warning=1|2"
                                      << "KELVORA UNKNOWN - --warning \"1/2\": not a range [@][start:][end] with "
                                         "start <= end" +
                                             see
                                      << true << 3;
}

// Every row must fail to parse, and the error line, its stream and its exit code are all checked.
void TestMonitor::wrongCommandLines() {
    QFETCH(QString, arguments);
    QFETCH(QString, line);
    QFETCH(bool, toStandardOutput);
    QFETCH(int, exitCode);
    const ParsedCommandLine parsed = parseCommandLine(split(arguments));
    QVERIFY(!parsed.command);
    QCOMPARE(QString::fromStdString(parsed.errorLine), line);
    QCOMPARE(parsed.errorToStandardOutput, toStandardOutput);
    QCOMPARE(parsed.exitCode, exitCode);
}

// The last day is always the day before today, and the first day is days - 1 before it. For
// example, today 2026-12-12 with 7 days gives 2026-12-05 to 2026-12-11.
void TestMonitor::daysEndingYesterday_data() {
    QTest::addColumn<QString>("today");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::newRow("a week") << "2026-12-12" << 7 << "2026-12-05"
                            << "2026-12-11";
    QTest::newRow("one day") << "2026-12-12" << 1 << "2026-12-11"
                             << "2026-12-11";
    QTest::newRow("over the new year") << "2027-01-02" << 7 << "2026-12-26"
                                       << "2027-01-01";
    // On 2024-03-01 the two days are 28 February and the leap day 29 February.
    QTest::newRow("yesterday a leap day") << "2024-03-01" << 2 << "2024-02-28"
                                          << "2024-02-29";
    // 366 days ending on 2024-12-31 cover the whole of the leap year 2024.
    QTest::newRow("a whole leap year") << "2025-01-01" << 366 << "2024-01-01"
                                       << "2024-12-31";
}

void TestMonitor::daysEndingYesterday() {
    QFETCH(QString, today);
    QFETCH(int, days);
    QFETCH(QString, first);
    QFETCH(QString, last);
    test::FixedClock clock;
    // Only the date of the clock decides the range: verdictLines fixes 2026-12-12 at another time
    // of day and gets the same week as the "a week" row.
    clock.time = {*parseIsoDate(today.toStdString()), 0, 0, 1};
    const DayRange range = monitoredDays(clock, days);
    QCOMPARE(QString::fromStdString(isoDate(range.first)), first);
    QCOMPARE(QString::fromStdString(isoDate(range.last)), last);
}

// The clock is fixed at 2026-12-12, so the default week is 2026-12-05 to 2026-12-11. A line gives
// the state, the count, the days watched and the unsent days. Then comes "|" and performance data
// in the form unsent_days=count;warning;critical;0. The exit codes are 0 for OK, 1 for WARNING and
// 2 for CRITICAL.
void TestMonitor::verdictLines_data() {
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("unsent");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("exitCode");
    const QString week = QStringLiteral("in the 7 days from 2026-12-05 to 2026-12-11");
    QTest::newRow("none") << "--monitor"
                          << ""
                          << "KELVORA OK - no unsent day " + week + " | unsent_days=0;0;2;0" << 0;
    // With the default warning "0", one unsent day is outside 0..0 and warns, while the critical
    // "2" still holds 1 inside 0..2. One day is worded "day" and more are worded "days".
    QTest::newRow("one: warning") << "--monitor"
                                  << "2026-12-09"
                                  << "KELVORA WARNING - 1 unsent day " + week + ": 2026-12-09 | unsent_days=1;0;2;0"
                                  << 1;
    QTest::newRow("two: warning") << "--monitor"
                                  << "2026-12-05 2026-12-11"
                                  << "KELVORA WARNING - 2 unsent days " + week +
                                         ": 2026-12-05, 2026-12-11 | unsent_days=2;0;2;0"
                                  << 1;
    // Three unsent days fall outside the critical range 0..2, so the state is CRITICAL.
    QTest::newRow("three: critical") << "--monitor"
                                     << "2026-12-05 2026-12-06 2026-12-11"
                                     << "KELVORA CRITICAL - 3 unsent days " + week +
                                            ": 2026-12-05, 2026-12-06, 2026-12-11 | unsent_days=3;0;2;0"
                                     << 2;
    // Under warning "1", one unsent day lies inside 0..1, so the line is OK yet still names the
    // day.
    QTest::newRow("one allowed") << "--monitor --warning 1 --critical 3"
                                 << "2026-12-09"
                                 << "KELVORA OK - 1 unsent day " + week + ": 2026-12-09 | unsent_days=1;1;3;0" << 0;
    // Critical "0" turns even one unsent day CRITICAL.
    QTest::newRow("critical at once") << "--monitor --warning 0 --critical 0"
                                      << "2026-12-09"
                                      << "KELVORA CRITICAL - 1 unsent day " + week +
                                             ": 2026-12-09 | unsent_days=1;0;0;0"
                                      << 2;
    // Two unsent days lie inside both @1:3 and @2:3; when both alert, critical wins.
    QTest::newRow("inside ranges") << "--monitor --warning @1:3 --critical @2:3"
                                   << "2026-12-09 2026-12-10"
                                   << "KELVORA CRITICAL - 2 unsent days " + week +
                                          ": 2026-12-09, 2026-12-10 | unsent_days=2;@1:3;@2:3;0"
                                   << 2;
    // With a single watched day, the line reads "on DATE" instead of naming the span.
    QTest::newRow("one day") << "--monitor --days 1"
                             << ""
                             << "KELVORA OK - no unsent day on 2026-12-11 | unsent_days=0;0;2;0" << 0;
}

void TestMonitor::verdictLines() {
    QFETCH(QString, arguments);
    QFETCH(QString, unsent);
    QFETCH(QString, line);
    QFETCH(int, exitCode);
    const ParsedCommandLine parsed = parseCommandLine(split(arguments));
    QVERIFY2(parsed.command, parsed.errorLine.c_str());
    test::FixedClock clock;
    clock.time = {{2026, 12, 12}, 6, 0, 0};
    // The unsent dates go in directly, so only the wording of the verdict is tested here; the
    // counting is left to the run test.
    const MonitorVerdict verdict =
        monitorVerdict(*parsed.command, monitoredDays(clock, parsed.command->days), dates(unsent));
    QCOMPARE(QString::fromStdString(verdict.line), line);
    QCOMPARE(verdict.exitCode(), exitCode);
}

// Twelve unsent days with critical "20" is a WARNING: 12 lies outside the warning range 0..0 but
// inside 0..20. Past ten days, the line names the first ten and counts the rest as "and 2 more".
void TestMonitor::failureLines() {
    // Many days: ten named, the rest counted, so the line stays short.
    const ParsedCommandLine parsed = parseCommandLine(split("--monitor --days 31 --critical 20"));
    QVERIFY(parsed.command);
    std::vector<CalendarDate> unsent;
    for (int day = 1; day <= 12; ++day) unsent.push_back({2026, 11, day});
    // The day range is given explicitly. 2026-11-01 to 2026-12-01 is 31 days counted inclusively,
    // which matches --days 31.
    const MonitorVerdict many = monitorVerdict(*parsed.command, {{2026, 11, 1}, {2026, 12, 1}}, unsent);
    QCOMPARE(QString::fromStdString(many.line),
             QStringLiteral("KELVORA WARNING - 12 unsent days in the 31 days from 2026-11-01 to 2026-12-01: "
                            "2026-11-01, 2026-11-02, 2026-11-03, 2026-11-04, 2026-11-05, 2026-11-06, 2026-11-07, "
                            "2026-11-08, 2026-11-09, 2026-11-10 and 2 more | unsent_days=12;0;20;0"));

    // A text from outside keeps to one line and starts no performance data.
    const MonitorVerdict critical =
        monitorFailure(MonitorState::Critical, "database \"/srv/a|b.fdb\" does not open: I/O error\nopen failed");
    QCOMPARE(critical.line, std::string("KELVORA CRITICAL - database \"/srv/a/b.fdb\" does not open: I/O error open "
                                        "failed"));
    // A failure verdict has the same exit codes as a count: 2 for CRITICAL and 3 for UNKNOWN.
    QCOMPARE(critical.exitCode(), 2);
    const MonitorVerdict unknown = monitorFailure(MonitorState::Unknown, "no settings file /srv/Kelvora.ini");
    QCOMPARE(unknown.line, std::string("KELVORA UNKNOWN - no settings file /srv/Kelvora.ini"));
    QCOMPARE(unknown.exitCode(), 3);
}

QTEST_GUILESS_MAIN(TestMonitor)
#include "test_monitor.moc"
