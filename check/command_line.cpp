/*
 * Turns kelvora-check's arguments into a CheckCommand or a one-line error. parseCommandLine first
 * scans, up to "--", for a help option and for --monitor, which decides how an error is reported.
 * parseInto then reads the folder and the options, each option at most once, and afterwards checks
 * which options go together and whether their values parse. The threshold defaults are set before
 * parseInto, so the order check between warning and critical also applies when only one of them is
 * given.
 */
#include "check/command_line.h"

#include "check/monitor_line.h"
#include "core/date_time.h"

namespace kelvora::check {

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// 1 to kMaxDays in decimal digits, or nothing.
std::optional<int> parseDays(const std::string& text) {
    // At most four digits keeps the sum from overflowing before the range check; "0366" gives 366
    // and passes, while "0" and "367" fail.
    if (text.empty() || text.size() > 4) return std::nullopt;
    int days = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        days = days * 10 + (c - '0');
    }
    if (days < 1 || days > kMaxDays) return std::nullopt;
    return days;
}

struct Reader {
    const std::vector<std::string>& arguments;
    std::size_t next = 0;
    std::string error;

    // "--name value" or "--name=value"; `argument` is the option as given.
    std::optional<std::string> value(const std::string& argument, const std::string& name) {
        // A longer argument can only be the "--name=value" form, since isOption already saw '='
        // right after the name: "--days=5" gives "5" and "--days=" an empty value. Otherwise the
        // next argument is taken whatever it looks like, so "--date --monitor" reads "--monitor"
        // as the date.
        if (argument.size() > name.size()) return argument.substr(name.size() + 1);
        if (next >= arguments.size()) {
            error = name + " needs a value";
            return std::nullopt;
        }
        return arguments[next++];
    }
};

// The option's name when `argument` is "--name" or "--name=...".
bool isOption(const std::string& argument, const std::string& name) {
    // The '=' test keeps "--dates" from matching "--date".
    return argument == name || (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 &&
                                argument[name.size()] == '=');
}

std::string parseInto(const std::vector<std::string>& arguments, CheckCommand& command) {
    Reader reader{arguments, 0, {}};
    bool monitor = false;
    bool folderGiven = false;
    bool optionsEnded = false;
    std::vector<std::string> given;  // options seen, each once
    std::optional<std::string> warningText, criticalText, daysText, dateText;
    const auto once = [&](const std::string& name) {
        for (const std::string& seen : given)
            if (seen == name) return false;
        given.push_back(name);
        return true;
    };
    while (reader.next < arguments.size()) {
        const std::string& argument = arguments[reader.next++];
        // After "--" every argument is a folder, even one starting with '-'; before it, an empty
        // argument is also taken as the folder and then refused.
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || argument.empty() || argument[0] != '-') {
            if (folderGiven) return "one FOLDER at most";
            if (argument.empty()) return "the FOLDER is empty";
            command.folder = argument;
            folderGiven = true;
            continue;
        }
        std::optional<std::string>* target = nullptr;
        std::string name;
        // The four names differ and none is another followed by '=', so at most one entry matches;
        // `slot` points at the text that option fills.
        for (auto [optionName, slot] : {std::pair{"--warning", &warningText}, std::pair{"--critical", &criticalText},
                                        std::pair{"--days", &daysText}, std::pair{"--date", &dateText}}) {
            if (isOption(argument, optionName)) {
                name = optionName;
                target = slot;
            }
        }
        if (argument == "--monitor") {
            if (!once(argument)) return "--monitor is given twice";
            monitor = true;
        } else if (target) {
            if (!once(name)) return name + " is given twice";
            *target = reader.value(argument, name);
            if (!*target) return reader.error;
        } else {
            // A lone "-" or a "--monitor=..." also ends here as an unknown option.
            return "unknown option " + quoted(argument);
        }
    }

    // Combinations are checked only after every argument is read, so the message does not depend
    // on the order the options were given in.
    if (monitor && dateText) return "--date does not go with --monitor";
    if (!monitor) {
        for (const auto& [name, text] : {std::pair{"--days", &daysText}, std::pair{"--warning", &warningText},
                                         std::pair{"--critical", &criticalText}})
            if (*text) return std::string(name) + " goes with --monitor only";
    }
    command.mode = monitor ? CheckMode::Monitor : CheckMode::Check;
    if (dateText) {
        // The shape is tested first so that a wrong layout and a well-shaped text that
        // parseIsoDate rejects get different messages.
        if (dateText->size() != 10 || (*dateText)[4] != '-' || (*dateText)[7] != '-')
            return "--date " + quoted(*dateText) + ": not a date YYYY-MM-DD";
        command.date = parseIsoDate(*dateText);
        if (!command.date) return "--date " + quoted(*dateText) + ": no such day";
    }
    if (daysText) {
        const std::optional<int> days = parseDays(*daysText);
        if (!days)
            return "--days " + quoted(*daysText) + ": a whole number of days from 1 to " + std::to_string(kMaxDays);
        command.days = *days;
    }
    // An option not given leaves the default range in place and yields no error.
    const auto setRange = [](const char* name, const std::optional<std::string>& text, ThresholdRange& range) {
        if (!text) return std::string();
        const std::optional<ThresholdRange> parsed = parseThresholdRange(*text);
        if (!parsed)
            return std::string(name) + " " + quoted(*text) + ": not a range [@][start:][end] with start <= end";
        range = *parsed;
        return std::string();
    };
    if (std::string error = setRange("--warning", warningText, command.warning); !error.empty()) return error;
    if (std::string error = setRange("--critical", criticalText, command.critical); !error.empty()) return error;
    // Checked on the final ranges, defaults included, so a --critical given alone is compared with
    // the default warning range "0".
    if (outOfOrder(command.warning, command.critical))
        return "thresholds out of order: --critical " + quoted(command.critical.text) + " alerts where --warning " +
               quoted(command.warning.text) + " does not";
    return {};
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    ParsedCommandLine result;
    bool monitor = false;
    for (const std::string& argument : arguments) {
        // Arguments after "--" are folder text, so a "--help" there does not ask for help; before
        // it, help wins over any error elsewhere on the line.
        if (argument == "--") break;
        if (argument == "--help" || argument == "-h") {
            CheckCommand help;
            help.mode = CheckMode::Help;
            result.command = help;
            return result;
        }
        monitor = monitor || argument == "--monitor";
    }

    CheckCommand command;
    // Defaults "0" and "2"; parseInto replaces them only when --warning or --critical is given.
    command.warning = *parseThresholdRange("0");
    command.critical = *parseThresholdRange("2");
    const std::string error = parseInto(arguments, command);
    if (error.empty()) {
        result.command = command;
        return result;
    }
    const std::string reason = error + "; see kelvora-check --help";
    // The --monitor seen in the first scan decides the form even when the error is about --monitor
    // itself, such as giving it twice.
    if (monitor) {
        const MonitorVerdict unknown = monitorFailure(MonitorState::Unknown, reason);
        result.errorLine = unknown.line;
        result.errorToStandardOutput = true;
        result.exitCode = unknown.exitCode();
    } else {
        result.errorLine = "kelvora-check: " + reason;
        result.exitCode = 2;
    }
    return result;
}

}  // namespace kelvora::check
