/*
 * Small text helpers for statements and log lines: trimming bytes of code 32 or below from both
 * ends, quoting a value as an SQL string literal, and joining statement lines each ended by CR LF.
 */
#include "text/sql_text.h"

namespace kelvora {

namespace {
// Compared as unsigned: bytes 128 and above are letters of the code page.
bool isBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }
}  // namespace

std::string trimText(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlankOrControl(text[begin])) {
        ++begin;
    }
    // Stops at begin, so a text made only of blanks and controls yields the empty string.
    while (end > begin && isBlankOrControl(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string quoteSql(std::string_view value) {
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted += '\'';
    for (const char c : value) {
        if (c == '\'') {
            quoted += '\'';
        }
        quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string joinStatementLines(const std::vector<std::string>& lines) {
    std::string text;
    std::size_t size = 0;
    // Each line adds two bytes for its CR LF, and reserving the exact total avoids regrowth while
    // appending.
    for (const auto& line : lines) size += line.size() + 2;
    text.reserve(size);
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

}  // namespace kelvora
