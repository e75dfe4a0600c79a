/*
 * Reads the settings the check needs from a folder's settings file and judges that file for the
 * user running the check: whether it can be opened, read, and written by UPDATE, and whether users
 * outside its group can reach it. readSettings reads each value through the settings key table, so
 * it gets the same defaults the window gets. checkSettingsFile returns as soon as one state
 * settles the verdict. It runs the mode check only on a file that exists and can be read.
 */
#include "check/settings_check.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cycle/daily_cycle.h"
#include "settings/profile_file.h"
#include "settings/submission_record.h"

namespace kelvora::check {

namespace {

// Finds the key by the window field it fills and reads it with that key's default text; a field
// missing from the table gives an empty string, not a default.
std::string valueOf(const ProfileFile& file, std::string_view windowField) {
    for (const SettingsKey& k : settingsKeys())
        if (k.windowField == windowField) return file.readString(k.section, k.key, k.defaultText);
    return {};
}

// The file holds passwords: users outside its group have no business with it.
void checkSettingsFileMode(const std::string& path, const struct stat& st, Report& report) {
    const bool readable = (st.st_mode & S_IROTH) != 0;
    const bool writable = (st.st_mode & S_IWOTH) != 0;
    // Only the bits for others count: a file closed to others, whatever its owner and group bits,
    // gives no line.
    if (!readable && !writable) return;
    const struct group* gr = ::getgrgid(st.st_gid);
    const std::string group = gr ? gr->gr_name : std::to_string(st.st_gid);
    char mode[8];
    // Masking with 07777 keeps the permission and special bits, so a mode of 0100664 prints as
    // 0664.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    report.line(Verdict::Warn,
                "settings file " + path + ": " +
                    (readable && writable ? "readable and writable"
                     : readable           ? "readable"
                                          : "writable") +
                    " by users outside group " + group + " (mode " + mode +
                    "), though it holds the passwords of the web service and the database",
                "narrow it to the owner and the group: chmod o-rwx " + path);
}

}  // namespace

Settings readSettings(const std::string& folder) {
    Settings s;
    // Adds a slash only when the folder is not empty and lacks one, so "" stays "" and "/opt/k"
    // becomes "/opt/k/".
    s.path = settingsFilePathFor(folder.empty() || folder.back() == '/' ? folder : folder + "/");
    const ProfileFile file(s.path);
    s.location = valueOf(file, kFieldSalesFile);
    s.store = valueOf(file, kFieldStore);
    // One filter per payment category, in that table's order; statement checks pair them by index.
    for (const PaymentCategory& c : paymentCategories()) s.filters.push_back(valueOf(file, c.filterField));
    s.login = cycle::databaseLoginIn(file);
    return s;
}

void checkSettingsFile(const Settings& s, Report& report) {
    const std::string who = userName();
    // Opened as the program opens it: where the settings really live when the
    // file beside the program is a link, and what is there.
    const SettingsFileState file = inspectSettingsFile(s.path);
    const std::string& target = file.target;
    // The link's target is named only when it differs from the path, so a plain file shows as its
    // path alone.
    const std::string shown = target.empty() || target == s.path ? s.path : s.path + " (a link to " + target + ")";
    if (!file.foreignLink.empty()) {
        // chgrp or chmod on its name, run as root, would hand what it points to
        // to whoever made it.
        std::string pointsTo(4096, '\0');
        const ssize_t n = ::readlink(file.foreignLink.c_str(), pointsTo.data(), pointsTo.size());
        pointsTo = n > 0 ? " to " + pointsTo.substr(0, static_cast<std::size_t>(n)) : std::string();
        report.line(Verdict::Fail,
                    "settings file " + shown + ": " + file.foreignLink + " is a link" + pointsTo + " that " +
                        userNameOf(file.foreignLinkOwner) + " made, which is not followed for " + who +
                        "; the program would run with the built-in settings",
                    "remove that link of " + userNameOf(file.foreignLinkOwner) + "'s (rm " + file.foreignLink +
                        "), never chgrp or chmod it, then put the settings file in its place or press UPDATE on "
                        "the Settings page");
        return;
    }
    if (file.kind == SettingsFileState::Kind::Unreadable) {
        // A settings folder this user may not enter hides the file but does not remove it.
        report.line(Verdict::Fail,
                    "settings file " + shown + ": cannot be read by " + who + " (" + file.problem +
                        "); the program would run with the built-in settings",
                    file.error != 0 ? "give " + who + " read permission on the file"
                                    : "move it aside (mv " + target + " " + target +
                                          ".bad), then press UPDATE on the Settings page to write the settings anew");
        return;
    }
    if (file.kind == SettingsFileState::Kind::Missing) {
        // A missing file is no failure: only whether this user could create it decides between OK
        // and a warning.
        const std::string problem = settingsWriteProblem(s.path);
        if (problem.empty())
            report.line(Verdict::Ok, "settings file " + shown + ": not there yet, so the built-in settings apply; " +
                                         "the first UPDATE creates it (" + who + " may)");
        else
            report.line(Verdict::Warn,
                        "settings file " + shown + ": not there, and " + who + " cannot create it (" + problem + ")",
                        "let " + who + " write the folder, or press UPDATE as a user who may");
        return;
    }
    const struct stat& st = file.st;
    const std::string problem = settingsWriteProblem(s.path);
    const std::string real = target.empty() ? s.path : target;
    if (problem.empty()) {
        report.line(Verdict::Ok, "settings file " + shown + ": readable and writable by " + who);
        checkSettingsFileMode(real, st, report);
        return;
    }
    const struct group* gr = ::getgrgid(st.st_gid);
    const std::string group = gr ? gr->gr_name : std::to_string(st.st_gid);
    report.line(
        Verdict::Warn,
        "settings file " + shown + ": readable, but UPDATE by " + who + " will be refused (" + problem + ")",
        st.st_gid == 0 || (st.st_mode & S_IWGRP) == 0
            ? "operators who press UPDATE need write permission: give the file to their group (chgrp kelvora " + real +
                  "; chmod g+w " + real + "), then adduser " + who + " kelvora"
            : "operators who press UPDATE need write permission: adduser " + who + " " + group + ", then log in again");
    // Runs after the warning as well, so one file can draw two warnings.
    checkSettingsFileMode(real, st, report);
}

}  // namespace kelvora::check
