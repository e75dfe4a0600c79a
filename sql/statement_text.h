#pragma once

#include <string>
#include <vector>

namespace kelvora::salesdb {

// A statement's text: its lines, each ended by CR LF.
std::string joinStatementLines(const std::vector<std::string>& lines);

}  // namespace kelvora::salesdb
