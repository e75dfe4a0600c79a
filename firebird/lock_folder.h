#pragma once
// Where the embedded engine keeps its lock files. The client library reads
// FIREBIRD_LOCK once, at its first use; the engine's default is /tmp/firebird,
// where anyone may make the folder first and keep files of their own in it.
//
// The installed program uses the package's folder under /run instead, which
// only root can make and only group kelvora may enter. Not where a Firebird
// server is installed: two engines that open one database file must share one
// lock folder, or in Classic and SuperClassic mode they both open it and
// overwrite each other's pages; the server's is /tmp/firebird.

#include <string>

namespace kelvora::firebird {

inline constexpr char kEngineLockVariable[] = "FIREBIRD_LOCK";

struct EngineLockPlaces {
    std::string installFolder;  // the installed program's folder, ending in "/"
    std::string lockFolder;     // the package's lock folder
    std::string serverEntry;    // present where a Firebird server is installed
};

// The places on this machine: /opt/kelvora/, /run/kelvora/firebird, and the
// server package's own tmpfiles.d entry for /tmp/firebird.
EngineLockPlaces installedEngineLockPlaces();

// The lock folder for the engine of the program at `executablePath`, or the
// empty text to leave the engine's default: only for the installed program,
// only when `currentSetting` (FIREBIRD_LOCK's value, or null) names none, no
// server declares its own folder, and the package's folder is there as root
// made it (a folder, no link, root's, writable by no one outside its group,
// in a folder of root's alone).
std::string engineLockFolderFor(const std::string& executablePath, const EngineLockPlaces& places,
                                const char* currentSetting);

// Sets FIREBIRD_LOCK for this process when engineLockFolderFor names a
// folder. Call before the first use of the client library. True when it set
// it: the browser, started later, must not inherit it.
bool useEngineLockFolder(const std::string& executablePath);

}  // namespace kelvora::firebird
