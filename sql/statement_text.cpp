/*
 * Joins a statement's lines into one text, each line ended by CR LF.
 */
#include "sql/statement_text.h"

namespace kelvora::sql {

std::string joinStatementLines(const std::vector<std::string>& lines) {
    std::string text;
    std::size_t size = 0;
    // Each line plus its two-byte CR LF: lines of 5 and 3 characters reserve 12.
    for (const auto& line : lines) size += line.size() + 2;
    text.reserve(size);
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

}  // namespace kelvora::sql
