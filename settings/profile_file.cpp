#include "settings/profile_file.h"
#include "text/ascii.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "core/write_all.h"
#include "diagnostics/log_categories.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvora {

namespace {

// ---------------------------------------------------------------------------
// The text format

// White space other than LF. A CR counts so that "x=1<CR>" at the very end of
// a file means the same before and after a line end is added behind it.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool sameName(std::string_view a, std::string_view b) { return equalsIgnoringAsciiCase(a, b); }

// The callers pass names and values the way the old platform took them: as C
// strings, so a NUL ends them.
std::string_view cutAtNul(std::string_view s) {
    const auto nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(0, nul);
}

// A CR or LF would end the line early and could smuggle in keys or sections.
std::string asOneLine(std::string_view s) {
    std::string out(cutAtNul(s));
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

struct Line {
    std::size_t begin = 0;    // offset of the line's first byte
    std::size_t textEnd = 0;  // offset just past the text (where the line end starts)
    std::size_t end = 0;      // offset just past the line end
};

// Lines end with LF or CR LF; a lone CR is an ordinary byte. A last line
// without a line end counts as a line; an empty tail does not.
std::vector<Line> splitLines(std::string_view content) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        const auto lf = content.find('\n', pos);
        Line line;
        line.begin = pos;
        if (lf == std::string_view::npos) {
            line.textEnd = line.end = content.size();
        } else {
            line.textEnd = (lf > pos && content[lf - 1] == '\r') ? lf - 1 : lf;
            line.end = lf + 1;
        }
        lines.push_back(line);
        pos = line.end;
    }
    return lines;
}

enum class LineKind { Other, Section, Key };

struct Classified {
    LineKind kind = LineKind::Other;
    std::string_view name;
    std::size_t valueStart = 0;  // key lines: offset in the line text just past the "="
};

Classified classify(std::string_view text) {
    Classified c;
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i == text.size() || text[i] == ';') return c;
    if (text[i] == '[') {
        // A "[" without its "]" is neither a section nor a key.
        const auto close = text.find(']', i + 1);
        if (close != std::string_view::npos) {
            c.kind = LineKind::Section;
            c.name = trimBlanks(text.substr(i + 1, close - i - 1));
        }
        return c;
    }
    const auto eq = text.find('=', i);
    if (eq == std::string_view::npos) return c;
    c.kind = LineKind::Key;
    c.name = trimBlanks(text.substr(i, eq - i));
    c.valueStart = eq + 1;
    return c;
}

struct Document {
    std::string_view content;
    std::vector<Line> lines;

    explicit Document(std::string_view c) : content(c), lines(splitLines(c)) {}

    std::string_view text(std::size_t i) const {
        std::size_t begin = lines[i].begin;
        // A byte-order mark written by an editor is not part of the first line.
        if (i == 0 && content.substr(0, kUtf8Bom.size()) == kUtf8Bom) begin += kUtf8Bom.size();
        if (begin > lines[i].textEnd) begin = lines[i].textEnd;
        return content.substr(begin, lines[i].textEnd - begin);
    }
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct Location {
    std::size_t sectionLine = kNone;
    std::size_t keyLine = kNone;
    std::size_t lastKeyLine = kNone;  // last key line of the section, if any
    Classified key;
};

// The first matching section, and the first matching key within it.
Location locate(const Document& doc, std::string_view section, std::string_view key) {
    Location loc;
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        const Classified c = classify(doc.text(i));
        if (loc.sectionLine == kNone) {
            if (c.kind == LineKind::Section && sameName(c.name, section)) loc.sectionLine = i;
            continue;
        }
        if (c.kind == LineKind::Section) break;
        if (c.kind != LineKind::Key) continue;
        loc.lastKeyLine = i;
        if (loc.keyLine == kNone && sameName(c.name, key)) {
            loc.keyLine = i;
            loc.key = c;
        }
    }
    return loc;
}

// LF unless the file's first line ends with CR LF.
std::string_view lineEndOf(std::string_view content) {
    const auto lf = content.find('\n');
    if (lf != std::string_view::npos && lf > 0 && content[lf - 1] == '\r') return "\r\n";
    return "\n";
}

// ---------------------------------------------------------------------------
// Files

// A descriptor that closes itself.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Keeps errno: a failed open's reason outlives the close of the old descriptor.
    void reset(int fd = -1) {
        const int error = errno;
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
        errno = error;
    }
    // Closes it, reporting what close says (a write may fail only there).
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_ = -1;
};

constexpr const char* kNotRegular = "not a regular file";
constexpr const char* kTooLarge = "larger than 1 MiB";

// Reads at most `limit` bytes; false when there are more, with errno 0.
bool readAll(int fd, std::string& out, std::size_t limit) {
    out.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        if (out.size() + static_cast<std::size_t>(n) > limit) {
            errno = 0;
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// Everything up to and including the last "/"; empty when there is none.
std::string_view folderPart(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

// The settings file as found: its folder opened (O_PATH, so a folder that
// may be searched but not listed still serves), its name in that folder, and
// the file itself opened for reading when it is there.
struct Found {
    enum class Kind { Missing, Opened, Refused };
    Kind kind = Kind::Refused;
    bool reached = false;  // the end of the links: folderPath and name are set
    Fd folder;             // invalid when the folder itself is missing
    std::string folderPath;
    std::string name;
    Fd file;
    struct stat st {};
    int error = 0;              // Refused by the system: errno
    const char* why = nullptr;  // Refused for another reason
    std::string foreignLink;    // Refused: the link that is not followed
    uid_t foreignLinkOwner = 0;

    std::string path() const { return folderPath + name; }
    std::string problem() const { return why ? why : std::strerror(error); }
};

Found refusedBySystem(Found found) {
    found.kind = Found::Kind::Refused;
    found.error = errno;
    return found;
}

// The link `linkFd` (opened with O_PATH | O_NOFOLLOW) says where to go next.
bool readLinkAt(int linkFd, std::size_t sizeHint, std::string& target) {
    target.assign(std::max<std::size_t>(sizeHint, 255) + 1, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(linkFd, "", target.data(), target.size());
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return true;
        }
        target.resize(target.size() * 2);
    }
}

// Opens the settings file at `path`: each folder first, then the name in it,
// never through a final link. Links of root's or the running user's are
// followed one at a time, each read from the link that was checked; an
// operator of a group's folder could otherwise point root's UPDATE or
// kelvora-check at a file of root's, or swap a link in between the check and
// the use. Non-blocking: a FIFO opens at once and is refused by its type.
Found openSettingsFile(const std::string& path) {
    Found found;
    found.folderPath = std::string(folderPart(path));
    found.name = path.substr(found.folderPath.size());
    found.folder.reset(
        ::open(found.folderPath.empty() ? "." : found.folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (int hops = 0; hops < 40; ++hops) {
        if (!found.folder) {
            if (errno != ENOENT) return refusedBySystem(std::move(found));
            // Nothing there yet: a write would find no folder to create the file in.
            found.kind = Found::Kind::Missing;
            found.reached = true;
            return found;
        }
        const int fd =
            ::openat(found.folder.get(), found.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            found.file.reset(fd);
            found.reached = true;
            if (::fstat(fd, &found.st) != 0) return refusedBySystem(std::move(found));
            found.kind = Found::Kind::Opened;
            return found;
        }
        if (errno == ENOENT) {
            found.kind = Found::Kind::Missing;
            found.reached = true;
            return found;
        }
        if (errno != ELOOP) {
            found.reached = true;
            return refusedBySystem(std::move(found));
        }
        // A link: check and read that very link.
        const Fd link(::openat(found.folder.get(), found.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!link || ::fstat(link.get(), &st) != 0) {
            if (errno == ENOENT) continue;  // gone meanwhile: look again
            return refusedBySystem(std::move(found));
        }
        if (!S_ISLNK(st.st_mode)) continue;  // swapped back meanwhile: look again
        if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
            found.kind = Found::Kind::Refused;
            found.error = EPERM;
            found.foreignLink = found.path();
            found.foreignLinkOwner = st.st_uid;
            return found;
        }
        std::string target;
        if (!readLinkAt(link.get(), static_cast<std::size_t>(st.st_size), target))
            return refusedBySystem(std::move(found));
        if (target.empty()) {
            errno = ENOENT;
            return refusedBySystem(std::move(found));
        }
        const std::string_view next = folderPart(target);
        const bool absolute = target.front() == '/';
        if (absolute)
            found.folder.reset(::open(std::string(next).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        else if (!next.empty())
            found.folder.reset(
                ::openat(found.folder.get(), std::string(next).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        found.folderPath = absolute ? std::string(next) : found.folderPath + std::string(next);
        found.name = target.substr(next.size());
    }
    errno = ELOOP;
    return refusedBySystem(std::move(found));
}

// What was opened may be read: a regular file within the size limit.
bool checkType(Found& found) {
    if (!S_ISREG(found.st.st_mode)) {
        found.why = kNotRegular;
    } else if (static_cast<std::size_t>(found.st.st_size) > kSettingsFileSizeLimit) {
        found.why = kTooLarge;
    } else {
        return true;
    }
    found.kind = Found::Kind::Refused;
    return false;
}

// The whole file; refused when it grew past the limit since the check.
bool readContent(Found& found, std::string& content) {
    if (readAll(found.file.get(), content, kSettingsFileSizeLimit)) return true;
    if (errno == 0) found.why = kTooLarge;
    found.error = errno;
    found.kind = Found::Kind::Refused;
    return false;
}

// The file holds passwords: a new one is its owner's alone, or also its
// group's where the folder hands down its group (setgid), as the package's
// settings folder does for the operators.
mode_t modeForNewFile(int folder) {
    struct stat st {};
    if (::fstat(folder, &st) == 0 && (st.st_mode & S_ISGID) != 0) return 0660;
    return 0600;
}

// The old file's mode on the new file, never wider: when the old group could
// not be kept, the new group gets nothing.
mode_t modeForReplacement(const struct stat& old, int fd) {
    mode_t mode = old.st_mode & 0777;
    struct stat now {};
    if (::fstat(fd, &now) != 0 || now.st_gid != old.st_gid) mode &= ~static_cast<mode_t>(S_IRWXG);
    return mode;
}

// A name for the temporary file beside the settings: ".Kelvora.ini.XXXXXX".
// O_EXCL makes any name safe; a random one keeps others from taking it first.
std::string temporaryName(const std::string& name) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned> serial{0};
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const auto mixed = static_cast<unsigned long long>(now.tv_nsec) * 2654435761ULL ^
                           static_cast<unsigned long long>(::getpid()) << 20 ^ serial++;
        for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(mixed >> (i * 8));
    }
    std::string temp = "." + name + ".";
    for (const unsigned char r : random) temp += kLetters[r % (sizeof kLetters - 1)];
    return temp;
}

// The temporary file, removed again unless it became the settings file.
class TemporaryFile {
public:
    explicit TemporaryFile(int folder) : folder_(folder) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (name_.empty()) return;
        const int error = errno;  // the cause, for the log
        ::unlinkat(folder_, name_.c_str(), 0);
        errno = error;
    }
    // Made new in the folder, never through a link, with `mode` from the start.
    bool create(const std::string& settingsName, mode_t mode) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = temporaryName(settingsName);
            const int fd = ::openat(folder_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd >= 0) {
                fd_.reset(fd);
                name_ = std::move(name);
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }
    int fd() const { return fd_.get(); }
    bool close() { return fd_.close(); }
    // Puts it in place of `settingsName` in the same folder.
    bool renameTo(const std::string& settingsName) {
        if (::renameat(folder_, name_.c_str(), folder_, settingsName.c_str()) != 0) return false;
        name_.clear();
        return true;
    }

private:
    int folder_;
    Fd fd_;
    std::string name_;
};

// Puts `bytes` in place of the settings file whole or not at all: a
// temporary file in the same folder, made with O_EXCL, given its owner,
// group and mode before any byte goes in, flushed, then renamed over the old
// one. A writer killed half-way leaves only its temporary file behind, which
// nothing reads; every other failure removes it.
bool replaceFile(const Found& found, std::string_view bytes, const struct stat* old) {
    const int folder = found.folder.get();
    TemporaryFile temp(folder);
    // A replacement opens to the group only once the group is the old file's.
    if (!temp.create(found.name, old ? 0600 : modeForNewFile(folder))) return false;
    // Keep the owner where we may: root may, others keep at least the group
    // when they belong to it.
    if (old && ::fchown(temp.fd(), old->st_uid, old->st_gid) != 0)
        (void)!::fchown(temp.fd(), static_cast<uid_t>(-1), old->st_gid);
    bool ok = ::fchmod(temp.fd(), old ? modeForReplacement(*old, temp.fd()) : modeForNewFile(folder)) == 0;
    if (ok) ok = writeAll(temp.fd(), bytes);
    if (ok) ok = ::fsync(temp.fd()) == 0;
    if (!temp.close()) ok = false;
    if (ok) ok = temp.renameTo(found.name);
    if (!ok) return false;

    // Make the rename itself durable. The new content is in place by now, so
    // a folder that cannot be flushed does not turn the write into a failure.
    const Fd listed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listed) (void)::fsync(listed.get());
    return true;
}

// May the running user write what was opened? Asked of the file itself, not
// of its name, which may point elsewhere by now.
bool mayWrite(int fd) { return ::faccessat(fd, "", W_OK, AT_EMPTY_PATH) == 0; }

}  // namespace

// ---------------------------------------------------------------------------

std::string profileValueIn(std::string_view content, std::string_view section, std::string_view key,
                           std::string_view defaultText) {
    const Document doc(content);
    const Location loc = locate(doc, cutAtNul(section), cutAtNul(key));
    if (loc.keyLine == kNone) return std::string(defaultText);

    std::string_view value = doc.text(loc.keyLine).substr(loc.key.valueStart);
    value = trimBlanks(cutAtNul(value));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    if (value.size() > kProfileValueLimit) value = value.substr(0, kProfileValueLimit);
    return std::string(value);
}

std::string profileWithValue(std::string_view content, std::string_view section, std::string_view key,
                             std::string_view value) {
    const std::string sectionName = asOneLine(section);
    const std::string keyName = asOneLine(key);
    const std::string newValue = asOneLine(value);
    const std::string_view eol = lineEndOf(content);

    const Document doc(content);
    const Location loc = locate(doc, sectionName, keyName);
    std::string out;
    out.reserve(content.size() + sectionName.size() + keyName.size() + newValue.size() + 16);

    if (loc.keyLine != kNone) {
        // Replace the old value only: the key as spelt in the file, the blanks
        // around "=" and the line end stay.
        const Line& line = doc.lines[loc.keyLine];
        const std::string_view text = content.substr(line.begin, line.textEnd - line.begin);
        std::size_t keep = (text.size() - doc.text(loc.keyLine).size()) + loc.key.valueStart;
        // Spaces and tabs only: a kept CR would join the line end when the new
        // value is empty.
        while (keep < text.size() && (text[keep] == ' ' || text[keep] == '\t')) ++keep;
        out.append(content.substr(0, line.begin));
        out.append(text.substr(0, keep));
        out.append(newValue);
        out.append(content.substr(line.textEnd));
        return out;
    }

    if (loc.sectionLine != kNone) {
        // A new key goes after the section's last key, ahead of any comments or
        // blank lines that separate it from the next section.
        const std::size_t after = loc.lastKeyLine != kNone ? loc.lastKeyLine : loc.sectionLine;
        const Line& line = doc.lines[after];
        out.append(content.substr(0, line.end));
        if (line.end == line.textEnd) out.append(eol);  // the file's last line had no line end
        out.append(keyName).append("=").append(newValue).append(eol);
        out.append(content.substr(line.end));
        return out;
    }

    // A new section goes at the end, set off by one blank line.
    out.append(content);
    if (!content.empty()) {
        if (content.back() != '\n') out.append(eol);
        if (!trimBlanks(doc.text(doc.lines.size() - 1)).empty()) out.append(eol);
    }
    out.append("[").append(sectionName).append("]").append(eol);
    out.append(keyName).append("=").append(newValue).append(eol);
    return out;
}

std::string ProfileFile::readString(std::string_view section, std::string_view key,
                                    std::string_view defaultText) const {
    Found found = openSettingsFile(path_);
    std::string content;
    if (found.kind == Found::Kind::Missing) return std::string(defaultText);
    if (found.kind != Found::Kind::Opened || !checkType(found) || !readContent(found, content)) {
        if (const std::string problem = found.problem(); problem != readProblem_) {
            qCWarning(diagnostics::lcSettings, "reading %s refused: %s; the built-in settings apply", path_.c_str(),
                      problem.c_str());
            readProblem_ = problem;
        }
        return std::string(defaultText);
    }
    readProblem_.clear();
    return profileValueIn(content, section, key, defaultText);
}

void ProfileFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    // The system's reason goes to the diagnostics log; the window shows only the fixed text.
    const auto refused = [this, key](const std::string& why) {
        qCWarning(diagnostics::lcSettings, "writing key %.*s to %s refused: %s", static_cast<int>(key.size()),
                  key.data(), path_.c_str(), why.c_str());
        return SettingsWriteError("Unable to write to " + path_);
    };
    const auto systemError = [] { return std::string(std::strerror(errno)); };
    if (path_.empty()) throw refused("no path");

    Found found = openSettingsFile(path_);
    if (found.kind == Found::Kind::Refused) throw refused(found.problem());
    if (!found.folder) throw refused(std::strerror(ENOENT));

    std::string old;
    const bool exists = found.kind == Found::Kind::Opened;
    if (exists) {
        if (!checkType(found) || !readContent(found, old)) throw refused(found.problem());
        // A read-only file is refused even where the rename would get past it
        // (the folder is writable, or we are root).
        if ((found.st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) throw refused("the file is read-only");
        if (!mayWrite(found.file.get())) throw refused(systemError());
        found.file.reset();
    }

    const std::string updated = profileWithValue(old, section, key, value);
    if (updated.size() > kSettingsFileSizeLimit) throw refused("the new content would be " + std::string(kTooLarge));
    if (!replaceFile(found, updated, exists ? &found.st : nullptr)) throw refused(systemError());
}

SettingsFileState inspectSettingsFile(const std::string& path) {
    Found found = openSettingsFile(path);
    SettingsFileState state;
    if (found.reached) state.target = found.path();
    if (found.kind == Found::Kind::Opened && checkType(found)) {
        state.kind = SettingsFileState::Kind::Readable;
    } else if (found.kind == Found::Kind::Missing) {
        state.kind = SettingsFileState::Kind::Missing;
    } else {
        state.kind = SettingsFileState::Kind::Unreadable;
        state.error = found.why ? 0 : found.error;
        state.problem = found.foreignLink.empty() ? found.problem() : "a link that neither root nor this user made";
        state.foreignLink = found.foreignLink;
        state.foreignLinkOwner = found.foreignLinkOwner;
    }
    state.opened = static_cast<bool>(found.file);
    if (state.opened) state.st = found.st;
    return state;
}

std::string settingsWriteProblem(const std::string& path) {
    if (path.empty()) return "no path";
    Found found = openSettingsFile(path);
    if (found.kind == Found::Kind::Refused) return found.problem();
    // The new content goes to a temporary file in the folder, renamed over the old.
    const std::string folder = found.folderPath.empty() ? std::string(".") : found.folderPath;
    if (!found.folder) return "the folder " + folder + ": " + std::strerror(ENOENT);
    if (found.kind == Found::Kind::Opened) {
        if (!checkType(found)) return found.problem();
        if ((found.st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return "the file is read-only";
        if (!mayWrite(found.file.get())) return "the file: " + std::string(std::strerror(errno));
    }
    if (::faccessat(found.folder.get(), "", W_OK | X_OK, AT_EMPTY_PATH) != 0)
        return "the folder " + folder + ": " + std::strerror(errno);
    return {};
}

std::string settingsFileTarget(const std::string& path) {
    const Found found = openSettingsFile(path);
    return found.reached ? found.path() : std::string();
}

std::string settingsFilePathFor(std::string_view executablePath) {
    return std::string(folderPart(executablePath)) + std::string(kSettingsFileName);
}

}  // namespace kelvora
