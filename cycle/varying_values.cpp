/*
 * Finds the first word in a filter that reads a varying value, by checking every position against
 * a table of uppercase words. wordAt decides where a match ends, while nothing before a match is
 * checked, so "xNOW" still matches.
 */
#include "cycle/varying_values.h"

#include "text/ascii.h"

namespace kelvora::cycle {

namespace {

// Context variables and the texts that convert to "now"; functions whose
// value differs between calls or that keep state for the transaction; the
// monitoring tables' snapshots.
constexpr std::string_view kVaryingWords[] = {"CURRENT_CONNECTION",
                                              "CURRENT_TRANSACTION",
                                              "CURRENT_TIMESTAMP",
                                              "CURRENT_TIME",
                                              "CURRENT_DATE",
                                              "LOCALTIMESTAMP",
                                              "LOCALTIME",
                                              "NOW",
                                              "TODAY",
                                              "TOMORROW",
                                              "YESTERDAY",
                                              "RAND",
                                              "GEN_ID",
                                              "GEN_UUID",
                                              "NEXT",
                                              "RDB$GET_CONTEXT",
                                              "RDB$SET_CONTEXT",
                                              "MON$"};

bool isWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

bool wordAt(std::string_view text, std::size_t at, std::string_view word) {
    // Callers keep at below the size, so the subtraction cannot wrap; a word running past the end
    // is no match.
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (asciiUpper(text[at + i]) != word[i]) return false;
    // "MON$" names a family of tables: any name that begins so.
    if (word.back() == '$') return true;
    const std::size_t after = at + word.size();
    // A word character right after the word makes it another word: "NOWHERE" is no match, while
    // "NOW()" and a "NOW" at the very end are.
    return after == text.size() || !isWordChar(text[after]);
}

}  // namespace

std::optional<std::string_view> findVaryingValue(std::string_view filter) {
    // Position comes first and table order second, so the word that starts earliest wins:
    // "CURRENT_DATE - RAND()" gives CURRENT_DATE, and at one position CURRENT_TIMESTAMP is tried
    // before CURRENT_TIME.
    for (std::size_t at = 0; at < filter.size(); ++at)
        for (std::string_view word : kVaryingWords)
            if (wordAt(filter, at, word)) return word;
    return std::nullopt;
}

}  // namespace kelvora::cycle
