#pragma once
// The command line of kelvora-check:
//   kelvora-check [--date YYYY-MM-DD] [FOLDER]
//   kelvora-check --monitor [--days N] [--warning W] [--critical C] [FOLDER]
//   kelvora-check --help
// Values follow their option as the next argument or after "=".

#include <optional>
#include <string>
#include <vector>

#include "check/threshold_range.h"
#include "core/date_time.h"

namespace kelvora::check {

enum class CheckMode { Check, Monitor, Help };

inline constexpr int kDefaultDays = 7;
inline constexpr int kMaxDays = 366;

struct CheckCommand {
    CheckMode mode = CheckMode::Check;
    std::string folder;                // empty: the program's own folder
    std::optional<CalendarDate> date;  // the check's day; empty: the latest day with payments
    int days = kDefaultDays;           // the monitor's days, ending yesterday
    ThresholdRange warning;            // alerts above 0
    ThresholdRange critical;           // alerts above 2
};

struct ParsedCommandLine {
    std::optional<CheckCommand> command;  // empty when the command line is wrong
    // For a wrong command line: the one line to print, where, and the exit
    // code. With --monitor anywhere it is the monitor's UNKNOWN line on the
    // standard output (a monitoring system reads only that), otherwise the
    // check's own line on the standard error.
    std::string errorLine;
    bool errorToStandardOutput = false;
    int exitCode = 0;
};

// `arguments` without the program's name.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

}  // namespace kelvora::check
