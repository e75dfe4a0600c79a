/*
 * Works out which program would open an https link, following xdg-open's generic lookup over an
 * OpenerEnvironment instead of the live process. defaultHandler searches the mimeapps.list files
 * of the config and data folders, then defaults.list and mimeinfo.cache, then every desktop file
 * that declares the scheme. findHttpsOpener turns that handler into a program through
 * findDesktopFile, desktopKey and findProgram, and otherwise falls back to $BROWSER or a fixed
 * list of browsers. Nothing is cached, so each call reads the folders and files afresh.
 */
#include "check/https_opener.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "text/ascii.h"

namespace kelvora::check {

namespace {

namespace fs = std::filesystem;

// Used as the key in list files, with "=" appended, and as the entry searched in a MimeType value,
// with ";" appended.
constexpr const char* kScheme = "x-scheme-handler/https";

// Empty pieces are dropped, so "a::b" and "a:b:" both give two parts and empty text gives none;
// "/usr/local/share/:/usr/share/" gives two folders.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// Leading whitespace is skipped and the text stops at the next whitespace: an Exec of "firefox %u"
// gives "firefox", and an empty or blank Exec gives "".
std::string firstWord(const std::string& text) {
    std::istringstream in(text);
    std::string word;
    in >> word;
    return word;
}

// An empty variable counts as unset.
std::string orDefault(const std::string& value, const std::string& fallback) {
    return value.empty() ? fallback : value;
}

// The folders whose "applications" subfolders hold desktop files, the user's first.
std::vector<std::string> dataFolders(const OpenerEnvironment& env) {
    // With HOME=/home/a and XDG_DATA_HOME empty, the first folder is /home/a/.local/share,
    // followed by /usr/local/share/ and /usr/share/ when XDG_DATA_DIRS is empty too.
    std::vector<std::string> folders{orDefault(env.dataHome, env.home + "/.local/share")};
    for (const std::string& d : split(orDefault(env.dataDirs, "/usr/local/share/:/usr/share/"), ':'))
        folders.push_back(d);
    return folders;
}

// A desktop file by its id, also as vendor-app.desktop in vendor/, in any subfolder.
std::optional<std::string> findDesktopFile(const std::string& id, const OpenerEnvironment& env) {
    // The folders are tried in order and the first hit wins. Within a folder there are three
    // tries: the exact name, the vendor form, then a walk of all subfolders.
    for (const std::string& data : dataFolders(env)) {
        const fs::path applications = fs::path(data) / "applications";
        std::error_code ec;
        if (!fs::is_directory(applications, ec)) continue;
        if (fs::is_regular_file(applications / id, ec)) return (applications / id).string();
        // The id is split at its first dash only, so "kde-konsole.desktop" is also looked for as
        // applications/kde/konsole.desktop.
        if (const auto dash = id.find('-'); dash != std::string::npos) {
            const fs::path vendored = applications / id.substr(0, dash) / id.substr(dash + 1);
            if (fs::is_regular_file(vendored, ec)) return vendored.string();
        }
        // The error_code overloads keep an unreadable folder from throwing; the walk stops at its
        // first error and leaves the rest of that folder unsearched.
        for (fs::recursive_directory_iterator it(applications, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec))
            if (it->path().filename() == id && it->is_regular_file(ec)) return it->path().string();
    }
    return std::nullopt;
}

// The value of `key` in the [Desktop Entry] group.
std::string desktopKey(const std::string& file, const std::string& key) {
    // A file that does not open yields no lines, so the answer is empty, the same as for a missing
    // key.
    std::ifstream in(file);
    std::string line;
    bool entry = false;
    while (std::getline(in, line)) {
        // Drops the carriage return of files with CRLF line ends, which would otherwise stay in
        // the returned value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Each group header switches the flag, so a key counts only while inside [Desktop Entry],
        // and the first match wins.
        if (!line.empty() && line.front() == '[') {
            entry = line == "[Desktop Entry]";
        } else if (entry && line.compare(0, key.size() + 1, key + "=") == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return {};
}

// The first of a "a.desktop;b.desktop;" list, in the given order of mimeapps.list.
std::vector<std::string> defaultsIn(const std::string& file, bool sectioned) {
    // Gives the whole list of the first matching line, empty pieces dropped; an empty vector means
    // no such line or an unreadable file.
    std::ifstream in(file);
    std::string line;
    // Without sections, every line counts from the start and header lines simply fail the prefix
    // test.
    bool defaults = !sectioned;
    const std::string prefix = std::string(kScheme) + "=";
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (sectioned && !line.empty() && line.front() == '[')
            defaults = line == "[Default Applications]";
        else if (defaults && line.compare(0, prefix.size(), prefix) == 0)
            return split(line.substr(prefix.size()), ';');
    }
    return {};
}

// The source file is kept only for the message that says where the handler came from.
struct Handler {
    std::string id;      // "firefox-esr.desktop"
    std::string source;  // the file that names it
};

// As xdg-mime's generic lookup: a mimeapps.list entry counts only when its
// program exists; a defaults.list or mimeinfo.cache entry counts as it stands.
std::optional<Handler> defaultHandler(const OpenerEnvironment& env) {
    // The order of listFolders sets the precedence: the config home, the config dirs, then each
    // data folder's applications subfolder.
    std::vector<std::string> listFolders{orDefault(env.configHome, env.home + "/.config")};
    for (const std::string& d : split(orDefault(env.configDirs, "/etc/xdg"), ':')) listFolders.push_back(d);
    for (const std::string& d : dataFolders(env)) listFolders.push_back(d + "/applications");
    std::vector<std::string> prefixes;
    // Each desktop name of the colon-separated list gives a prefix ending in "-". These prefixed
    // files are checked before the plain mimeapps.list, which the empty prefix at the end stands
    // for.
    for (std::string desktop : split(env.currentDesktop, ':')) {
        for (char& c : desktop) c = asciiLower(c);
        prefixes.push_back(desktop + "-");
    }
    prefixes.push_back("");
    for (const std::string& folder : listFolders) {
        for (const std::string& prefix : prefixes) {
            const std::string file = folder + "/" + prefix + "mimeapps.list";
            // An id whose desktop file is missing, or whose Exec program is not found, is skipped,
            // and the next id and then the next file are tried.
            for (const std::string& id : defaultsIn(file, true)) {
                const auto desktop = findDesktopFile(id, env);
                if (desktop && findProgram(firstWord(desktopKey(*desktop, "Exec")), env.path)) return Handler{id, file};
            }
        }
    }
    // In this stage the first non-empty list wins with its first id, without checking that its
    // program exists.
    for (const std::string& data : dataFolders(env)) {
        // The menu-prefixed file comes first. When menuPrefix is empty, the break ends the loop
        // after one pass, because the second pass would read the same file again.
        for (const std::string& prefix : {env.menuPrefix, std::string()}) {
            for (const char* name : {"defaults.list", "mimeinfo.cache"}) {
                const std::string file = data + "/applications/" + prefix + name;
                const auto ids = defaultsIn(file, false);
                if (!ids.empty()) return Handler{ids.front(), file};
            }
            if (env.menuPrefix.empty()) break;
        }
    }
    // Any application that declares the scheme, the highest InitialPreference first.
    std::optional<Handler> best;
    // Starting at -1 lets a file without InitialPreference, which strtol reads as 0, beat having
    // none. Because the test is strictly greater, ties keep the first file found, and a negative
    // preference never wins.
    long bestPreference = -1;
    for (const std::string& data : dataFolders(env)) {
        const fs::path applications = fs::path(data) / "applications";
        std::error_code ec;
        for (fs::recursive_directory_iterator it(applications, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            if (it->path().extension() != ".desktop") continue;
            const std::string file = it->path().string();
            // Only an entry followed by ";" matches.
            if (desktopKey(file, "MimeType").find(std::string(kScheme) + ";") == std::string::npos) continue;
            // strtol gives 0 for an empty or non-numeric value.
            const long preference = std::strtol(desktopKey(file, "InitialPreference").c_str(), nullptr, 10);
            if (preference > bestPreference) {
                bestPreference = preference;
                best = Handler{it->path().filename().string(), file};
            }
        }
    }
    return best;
}

// The names must match exactly; any other command counts as graphical.
bool textBrowser(const std::string& name) {
    for (const char* t : {"www-browser", "links2", "elinks", "links", "lynx", "w3m"})
        if (name == t) return true;
    return false;
}

}  // namespace

// An unset variable becomes an empty string, which orDefault and split then treat as unset.
OpenerEnvironment OpenerEnvironment::fromProcess() {
    const auto get = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    return {get("PATH"),
            get("BROWSER"),
            get("HOME"),
            get("XDG_CONFIG_HOME"),
            get("XDG_CONFIG_DIRS"),
            get("XDG_DATA_HOME"),
            get("XDG_DATA_DIRS"),
            get("XDG_CURRENT_DESKTOP"),
            get("XDG_MENU_PREFIX")};
}

// A candidate must pass the execute check and must not be a folder; a folder with execute
// permission would otherwise pass.
std::optional<std::string> findProgram(const std::string& command, const std::string& path) {
    if (command.empty()) return std::nullopt;
    // A command containing "/" is used as written, relative to the current folder, and never
    // searched in PATH.
    if (command.find('/') != std::string::npos) {
        std::error_code ec;
        if (::access(command.c_str(), X_OK) == 0 && !fs::is_directory(command, ec)) return command;
        return std::nullopt;
    }
    // Empty PATH entries are dropped by split, so "::" never adds the current folder.
    for (const std::string& dir : split(path, ':')) {
        const std::string candidate = dir + "/" + command;
        std::error_code ec;
        if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

// When the handler's desktop file cannot be found again, the search goes on to $BROWSER as though
// there were no handler.
HttpsOpener findHttpsOpener(const OpenerEnvironment& env) {
    if (const auto handler = defaultHandler(env)) {
        if (const auto desktop = findDesktopFile(handler->id, env)) {
            const std::string command = firstWord(desktopKey(*desktop, "Exec"));
            const std::string how = "the default handler " + handler->id + " (" + handler->source + ")";
            if (const auto program = findProgram(command, env.path)) return {HttpsOpener::Kind::Found, *program, how};
            // xdg-open runs the handler it found and stops there.
            return {HttpsOpener::Kind::Broken, {}, how + " runs \"" + command + "\", which is not installed"};
        }
    }
    // xdg-open never calls itself through $BROWSER.
    std::vector<std::string> browsers;
    // If $BROWSER names only xdg-open, browsers stays empty and the fixed list is used.
    for (const std::string& b : split(env.browser, ':'))
        if (b != "xdg-open") browsers.push_back(b);
    const bool fromVariable = !browsers.empty();
    if (!fromVariable)
        browsers = split(
            "x-www-browser:firefox:iceweasel:seamonkey:mozilla:epiphany:konqueror:chromium:chromium-browser:"
            "google-chrome:www-browser:links2:elinks:links:lynx:w3m",
            ':');
    for (const std::string& b : browsers) {
        const std::string command = firstWord(b);
        if (const auto program = findProgram(command, env.path)) {
            // A program from $BROWSER is reported as Found even when it is one of the text
            // browsers; only the fixed list tells them apart.
            if (fromVariable) return {HttpsOpener::Kind::Found, *program, "$BROWSER"};
            if (textBrowser(command)) return {HttpsOpener::Kind::TextBrowser, *program, "a text-mode browser on PATH"};
            return {HttpsOpener::Kind::Found, *program, "a known browser on PATH"};
        }
    }
    // The None message depends on whether $BROWSER supplied candidates, so the person is told
    // which source came up empty.
    if (fromVariable)
        return {HttpsOpener::Kind::None,
                {},
                "no default handler for " + std::string(kScheme) + ", and no program of $BROWSER (\"" + env.browser +
                    "\") is installed"};
    return {HttpsOpener::Kind::None,
            {},
            "no default handler for " + std::string(kScheme) +
                ", $BROWSER is not set, and no known browser (x-www-browser, firefox, chromium, ...) is on PATH"};
}

}  // namespace kelvora::check
