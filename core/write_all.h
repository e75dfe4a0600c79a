#pragma once
// Writing a whole text to a file descriptor.

#include <string_view>

namespace kelvora {

// Writes every byte, again after an interruption or a short write; false
// with errno set when the system refuses.
bool writeAll(int fd, std::string_view bytes);

}  // namespace kelvora
