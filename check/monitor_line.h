#pragma once
// The monitoring line's state and form, "KELVORA STATE - text", which the
// command line's refusals use too.

#include <string>

namespace kelvora::check {

enum class MonitorState { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

struct MonitorVerdict {
    MonitorState state = MonitorState::Unknown;
    std::string line;  // without the line end
    int exitCode() const { return static_cast<int>(state); }
};

// "KELVORA " + the state's name + " - " + text.
std::string monitorLine(MonitorState state, const std::string& text);

// A run that could not count: CRITICAL (the database does not open, a table
// or column is missing) or UNKNOWN (wrong command line, unreadable
// settings). The text is kept to one line without "|".
MonitorVerdict monitorFailure(MonitorState state, const std::string& text);

}  // namespace kelvora::check
