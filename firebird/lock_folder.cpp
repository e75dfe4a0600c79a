/*
 * Decides whether the installed program points the embedded engine's lock files at the package's
 * folder, and sets FIREBIRD_LOCK when it does. engineLockFolderFor runs every check against places
 * passed in, so other places can be given; useEngineLockFolder feeds it this machine's places and
 * the variable's current value. It must run before the client library's first use.
 */
#include "firebird/lock_folder.h"

#include <sys/stat.h>

#include <cstdlib>

namespace kelvora::firebird {

namespace {

std::string folderOf(const std::string& path) {
    // The trailing slash is kept: "/opt/kelvora/app" gives "/opt/kelvora/". A name without a slash
    // gives the empty text.
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A folder root made, that no one but root (and, for `groupMayWrite`, its
// group) may change; a link is never taken, wherever it points.
bool rootsFolder(const std::string& path, bool groupMayWrite) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0) return false;
    // Others may never write; groupMayWrite only lifts the group bit from the test.
    return (st.st_mode & (groupMayWrite ? S_IWOTH : S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

EngineLockPlaces installedEngineLockPlaces() {
    return {KELVORA_INSTALL_PATH "/", KELVORA_ENGINE_LOCK_PATH, "/usr/lib/tmpfiles.d/firebird3.0.conf"};
}

std::string engineLockFolderFor(const std::string& executablePath, const EngineLockPlaces& places,
                                const char* currentSetting) {
    if (currentSetting && *currentSetting) return {};  // the user's own choice stays
    if (folderOf(executablePath) != places.installFolder) return {};
    struct stat st {};
    if (::lstat(places.serverEntry.c_str(), &st) == 0) return {};
    std::string parent = folderOf(places.lockFolder);
    // "/run/kelvora/" becomes "/run/kelvora", since a trailing slash would make lstat follow a
    // link there; a lone "/" stays.
    if (parent.size() > 1) parent.pop_back();
    if (!rootsFolder(parent, false) || !rootsFolder(places.lockFolder, true)) return {};
    return places.lockFolder;
}

bool useEngineLockFolder(const std::string& executablePath) {
    const std::string folder =
        engineLockFolderFor(executablePath, installedEngineLockPlaces(), std::getenv(kEngineLockVariable));
    // False when no folder is named or setenv fails.
    return !folder.empty() && ::setenv(kEngineLockVariable, folder.c_str(), 1) == 0;
}

}  // namespace kelvora::firebird
