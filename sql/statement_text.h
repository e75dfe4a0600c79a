#pragma once

#include <string>
#include <vector>

namespace kelvora::sql {

// A statement's text: its lines, each ended by CR LF.
std::string joinStatementLines(const std::vector<std::string>& lines);

}  // namespace kelvora::sql
