/*
 * Cuts a text into lines at CR LF, lone CR or lone LF. It also makes an outside text printable on
 * one terminal line: control bytes become blanks, while each well-formed UTF-8 sequence is copied
 * whole.
 */
#include "text/lines.h"

namespace kelvora {

std::vector<std::string> splitLines(const std::string& text) {
    // Starts with one empty line, and each break opens the next one, so "a\n" gives "a" and "".
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR followed by LF counts as one break, so "a\r\nb" gives two lines, not three.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

namespace {

// The length of the well-formed UTF-8 sequence starting at `i`, or 0.
std::size_t utf8Length(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

std::string printableLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (const std::size_t length = utf8Length(text, i); length > 0) {
            // C2 80 to C2 9F is a C1 control in UTF-8, and its two bytes become a single blank.
            const bool c1 = c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
            line.append(c1 ? std::string_view(" ") : text.substr(i, length));
            i += length;
            continue;
        }
        // A byte outside any well-formed sequence is judged alone, so a Latin-1 letter or stray
        // lead byte stays.
        line += c < 0x20 || (c >= 0x7F && c <= 0x9F) ? ' ' : text[i];
        ++i;
    }
    return line;
}

}  // namespace kelvora
