#pragma once
// What would open an https link, found the way xdg-open's generic method
// finds it: the desktop's default handler for x-scheme-handler/https
// (mimeapps.list, defaults.list, mimeinfo.cache, then any application that
// declares the scheme), else the programs named by $BROWSER, else, when
// $BROWSER is unset, a known browser on PATH. SEND hands its link to
// xdg-open; when nothing here would take it, the day is journaled and never
// sent. The window always has a display, so the lookup assumes one.

#include <optional>
#include <string>

namespace kelvora::check {

// The outside world the lookup reads: environment variables (empty when
// unset) and, through them, folders and files.
struct OpenerEnvironment {
    std::string path;            // PATH
    std::string browser;         // BROWSER
    std::string home;            // HOME
    std::string configHome;      // XDG_CONFIG_HOME
    std::string configDirs;      // XDG_CONFIG_DIRS
    std::string dataHome;        // XDG_DATA_HOME
    std::string dataDirs;        // XDG_DATA_DIRS
    std::string currentDesktop;  // XDG_CURRENT_DESKTOP
    std::string menuPrefix;      // XDG_MENU_PREFIX

    static OpenerEnvironment fromProcess();
};

// The program `command` names: itself when it holds a "/", else the first
// executable of that name in PATH's folders; nothing when there is none.
std::optional<std::string> findProgram(const std::string& command, const std::string& path);

struct HttpsOpener {
    enum class Kind { Found, TextBrowser, Broken, None };
    Kind kind = Kind::None;
    std::string program;  // Found, TextBrowser: the program that would run
    std::string how;      // in words: where it was found, or why nothing opens
};

HttpsOpener findHttpsOpener(const OpenerEnvironment& env);

}  // namespace kelvora::check
