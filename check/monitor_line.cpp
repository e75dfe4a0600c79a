#include "check/monitor_line.h"

#include "text/lines.h"

namespace kelvora::check {

namespace {

const char* stateName(MonitorState state) {
    switch (state) {
        case MonitorState::Ok: return "OK";
        case MonitorState::Warning: return "WARNING";
        case MonitorState::Critical: return "CRITICAL";
        case MonitorState::Unknown: return "UNKNOWN";
    }
    return "UNKNOWN";
}

// "|" starts the performance data and a line end ends the output: a text
// from outside (a path, the server's reason) has neither.
std::string oneLine(const std::string& text) {
    std::string line = printableLine(text);
    for (char& c : line)
        if (c == '|') c = '/';
    return line;
}

}  // namespace

std::string monitorLine(MonitorState state, const std::string& text) {
    return std::string("KELVORA ") + stateName(state) + " - " + text;
}

MonitorVerdict monitorFailure(MonitorState state, const std::string& text) {
    MonitorVerdict verdict;
    verdict.state = state;
    verdict.line = monitorLine(state, oneLine(text));
    return verdict;
}

}  // namespace kelvora::check
