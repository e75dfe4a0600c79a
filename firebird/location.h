#pragma once

#include <string>

namespace kelvora::firebird {

// "host:path" or "host/port:path"; an absolute path or a one-letter drive
// ("C:/data/x.fdb") is local.
inline bool isServerLocation(const std::string& location) {
    const auto colon = location.find(':');
    return colon != std::string::npos && colon > 1 && location.front() != '/';
}

}  // namespace kelvora::firebird
