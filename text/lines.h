#pragma once
// Cutting a text into lines.

#include <string>
#include <vector>

namespace kelvora {

// Splits at CR LF, lone CR or lone LF; an empty text is one empty line, and a
// text that ends in a break ends in an empty line.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace kelvora
