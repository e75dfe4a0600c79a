#pragma once
// The settings file: a private-profile (INI) file read and written one key at
// a time. The object holds the full path and caches nothing of the file.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvora {

// A write the platform refused; the text is "Unable to write to <full path>".
class SettingsWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ProfileFile {
public:
    explicit ProfileFile(std::string fullPath) : path_(std::move(fullPath)) {}

    const std::string& path() const { return path_; }

    // The stored value, or `defaultText` when the file, section or key is
    // missing or the file cannot be read (see SettingsFileState). Names
    // match without regard to letter case; the first matching section and
    // key count; at most 2047 characters; a matching pair of quotation marks
    // around the value is removed. Never fails, never waits.
    std::string readString(std::string_view section, std::string_view key, std::string_view defaultText) const;

    // Creates the file, section or key when missing, otherwise replaces the
    // value; every other line stays byte for byte. The old file is replaced
    // whole or not at all, keeping its owner, group and mode where the writer
    // may, never wider; a new file gets 0600, or 0660 in a setgid folder.
    // A link is written through: its target is replaced in its own folder.
    // Throws SettingsWriteError when refused.
    void writeString(std::string_view section, std::string_view key, std::string_view value);

private:
    std::string path_;
    // Why the last read found the file unreadable: logged once, not for every key.
    mutable std::string readProblem_;
};

inline constexpr std::string_view kSettingsFileName = "Kelvora.ini";
inline constexpr std::size_t kProfileValueLimit = 2047;
// A settings file is a few kilobytes; a larger one is refused, not read.
inline constexpr std::size_t kSettingsFileSizeLimit = std::size_t{1024} * 1024;

// What reading and writing find at a settings path. Both open the file once:
// the folder first, then the name relative to it, never through a final
// link. A link is followed only when root or the running user made it, and
// is read from the link itself, so that nobody can swap it between the check
// and the use. Only a regular file of at most kSettingsFileSizeLimit bytes is
// read; a FIFO, a device or a folder is refused at once, never waited for.
struct SettingsFileState {
    enum class Kind { Missing, Readable, Unreadable };
    Kind kind = Kind::Missing;
    // Where the settings live: the end of the chain of links (the path itself
    // when it is no link); empty when a link on the way is not followed.
    std::string target;
    // Unreadable: why, in words (the system's reason, "not a regular file",
    // "larger than 1 MiB", or a link that is not followed).
    std::string problem;
    int error = 0;  // Unreadable by the system's refusal: its errno; else 0
    // A link on the way that neither root nor the running user made.
    std::string foreignLink;
    uid_t foreignLinkOwner = 0;
    // What was opened (Readable, or Unreadable for its type or size).
    bool opened = false;
    struct stat st {};
};
SettingsFileState inspectSettingsFile(const std::string& path);

// Why writing a key to the file at `path` would be refused now (the system's
// reason), or the empty text when it would go through. Writes nothing.
std::string settingsWriteProblem(const std::string& path);

// Where the settings at `path` really live: the end of its chain of links
// (the path itself when it is no link), or the empty text when a link cannot
// be followed. A write goes there and leaves the links as they are.
std::string settingsFileTarget(const std::string& path);

// The folder of `executablePath` (cut after its last "/") + "Kelvora.ini".
std::string settingsFilePathFor(std::string_view executablePath);

// The reading and writing rules on a file's bytes, without disk I/O; the
// ProfileFile members run them on the file's current content.

// What readString returns for a file holding `content`.
std::string profileValueIn(std::string_view content, std::string_view section, std::string_view key,
                           std::string_view defaultText);

// `content` after writing one key: only the key's line changes, or new lines
// are added; every other byte stays. CR and LF in the value or the names
// become blanks (they would split the line); a NUL ends them, as it would
// end a C string.
std::string profileWithValue(std::string_view content, std::string_view section, std::string_view key,
                             std::string_view value);

}  // namespace kelvora
