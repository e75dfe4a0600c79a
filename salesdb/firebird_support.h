#pragma once
// Small pieces every user of Firebird's OO API here needs: the master
// interface, a throwing status disposed with its scope, the client's error
// text, and whether a location names a server.

#include <firebird/Interface.h>

#include <algorithm>
#include <string>
#include <cstdint>

namespace kelvora::salesdb::fb {

inline Firebird::IMaster* master() {
    static Firebird::IMaster* const instance = Firebird::fb_get_master_interface();
    return instance;
}

// "SQLSTATE 08006, error code 335544721" for support: the text alone does
// not always tell which of the engine's errors it was.
inline std::string statusCodes(Firebird::IStatus* status) {
    const intptr_t* errors = status->getErrors();
    char state[FB_SQLSTATE_SIZE] = {};
    fb_sqlstate(state, errors);
    long code = 0;
    for (const intptr_t* v = errors; *v != isc_arg_end; v += (v[0] == isc_arg_cstring ? 3 : 2)) {
        if (v[0] == isc_arg_gds) {
            code = static_cast<long>(v[1]);
            break;
        }
    }
    return "SQLSTATE " + std::string(state) + ", error code " + std::to_string(code);
}

inline std::string statusText(Firebird::IStatus* status) {
    char buffer[4096];
    // The count the client returns, not a scan for the terminator: the engine
    // was seen to put bytes it never set into the text of some syntax errors.
    const unsigned length = master()->getUtilInterface()->formatStatus(buffer, sizeof buffer, status);
    std::string text(buffer, std::min<std::size_t>(length, sizeof buffer - 1));
    if (text.empty()) text = "Unknown database error";
    return text + " [" + statusCodes(status) + "]";
}

class Status {
public:
    Status() : wrapper_(master()->getStatus()) {}
    ~Status() { wrapper_.dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    Firebird::ThrowStatusWrapper* get() { return &wrapper_; }

private:
    Firebird::ThrowStatusWrapper wrapper_;
};

// "host:path" or "host/port:path"; an absolute path or a one-letter drive
// ("C:/data/x.fdb") is local.
inline bool isServerLocation(const std::string& location) {
    const auto colon = location.find(':');
    return colon != std::string::npos && colon > 1 && location.front() != '/';
}

}  // namespace kelvora::salesdb::fb
