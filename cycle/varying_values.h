#pragma once
// Whether a filter reads a value that may differ from one statement to the
// next: the time, the transaction and its context, a sequence, chance. Such a filter runs in
// its own statements only, each at its own moment, as GET Sales always ran it.

#include <optional>
#include <string_view>

namespace kelvora::cycle {

// The first word of the table found in the filter, read case-insensitively
// anywhere in its text: in code, quoted texts and comments alike, glued to
// what stands before it. Only a letter, digit, "_" or "$" right after a word
// makes it another word. So no reading of the text, however its words are
// split, hides one; a harmless text that holds one only costs speed.
std::optional<std::string_view> findVaryingValue(std::string_view filter);

}  // namespace kelvora::cycle
