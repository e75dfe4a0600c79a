#include "text/pieces.h"

#include <cstddef>

#include "text/sql_text.h"

namespace kelvora {

std::string splitItem(std::string_view text, std::string_view delimiter, int piece) {
    if (piece < 0) {
        return {};
    }

    // Every delimiter occurrence is a line break, and so are CR LF, CR and LF;
    // a NUL ends the text, as it does for the C string the lines were cut
    // from. One pass over the text, no copy of it: the listing cuts every memo.
    auto delimiterAt = [&](std::size_t i) {
        return !delimiter.empty() && text[i] == delimiter[0] && text.compare(i, delimiter.size(), delimiter) == 0;
    };
    int line = 0;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t breakLength = 0;
        if (delimiterAt(i)) {
            breakLength = delimiter.size();
        } else if (text[i] == '\0') {
            break;
        } else if (text[i] == '\r') {
            // A LF that begins a delimiter is that delimiter's, not this CR's.
            breakLength = i + 1 < text.size() && text[i + 1] == '\n' && !delimiterAt(i + 1) ? 2 : 1;
        } else if (text[i] == '\n') {
            breakLength = 1;
        } else {
            ++i;
            continue;
        }
        if (line == piece) {
            return std::string(text.substr(start, i - start));
        }
        ++line;
        i += breakLength;
        start = i;
    }
    // The last line has no break after it; a break at the very end adds none.
    if (line == piece && start < i) {
        return std::string(text.substr(start, i - start));
    }
    return {};
}

std::string fitWidth(std::string text, int width, char fill) {
    if (width <= 0) {
        return {};
    }
    std::string fitted = trimText(text);
    fitted.resize(static_cast<std::size_t>(width), fill);
    return fitted;
}

}  // namespace kelvora
