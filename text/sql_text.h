#pragma once
// Small text rules shared by statements and log lines.

#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// Removes every character of code 32 or below from both ends.
std::string trimText(std::string_view text);

// Places a value between single quotes, embedded quotes doubled: O'Neil -> 'O''Neil'.
std::string quoteSql(std::string_view value);

// A statement's text: its lines, each ended by CR LF.
std::string joinStatementLines(const std::vector<std::string>& lines);

}  // namespace kelvora
