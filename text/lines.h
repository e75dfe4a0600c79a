#pragma once
// Cutting a text into lines, and keeping a text from outside to one.

#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// Splits at CR LF, lone CR or lone LF; an empty text is one empty line, and a
// text that ends in a break ends in an empty line.
std::vector<std::string> splitLines(const std::string& text);

// `text` (a path, a settings value, a server's message) as it may be printed
// inside one line on a terminal or to a monitoring system: every control
// character becomes a blank, so that nothing from outside ends the line,
// moves the cursor or sets colours. That is C0 with CR, LF and TAB, DEL, and
// C1, both as a byte of its own and in UTF-8 (C2 80 to C2 9F); other bytes,
// UTF-8 or Latin-1, stay.
std::string printableLine(std::string_view text);

}  // namespace kelvora
