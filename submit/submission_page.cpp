#include "submit/submission_page.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/write_all.h"
#include "diagnostics/log_categories.h"
#include "text/ascii.h"

namespace kelvora::submit {

namespace {

// A NUL ends an argument on a command line; the page ends the URL there too.
std::string_view upToNul(std::string_view url) { return url.substr(0, url.find('\0')); }

// A browser drops tabs and line breaks from any URL before it reads it. A
// page drops them first: Chromium refuses to follow a link whose text holds
// both one of them and a "<" (its guard against dangling markup).
std::string withoutTabsAndLineBreaks(std::string_view url) {
    std::string out;
    out.reserve(url.size());
    for (const char c : upToNul(url))
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

bool isAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The URL as the body of a double-quoted script string inside <script>:
// every ASCII byte that could end the string or the element, or that a
// script reads in a special way, as \xHH. Bytes from 0x80 stay as they are:
// the page is UTF-8, so the browser decodes them as it decodes the bytes of
// its command line, and no decoding of them ever gives an ASCII character.
std::string scriptString(std::string_view url) {
    static constexpr std::string_view kPlain = ":/?=.-_~%+,;@!$*()#&";
    std::string out;
    out.reserve(url.size() * 2);
    for (const char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 || isAsciiAlnum(c) || kPlain.find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// The URL as a double-quoted attribute value.
std::string attributeValue(std::string_view url) {
    std::string out;
    out.reserve(url.size() + 16);
    for (const char c : url) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string systemError() { return std::strerror(errno); }

// An open folder that is the user's own and that nobody else may enter.
bool isPrivateFolder(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

int openFolder(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

class Folder {
public:
    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;
    std::string path;
    bool made = false;  // made for this page
};

// $XDG_RUNTIME_DIR, when it is what the desktop's rules say it must be.
bool openRuntimeFolder(Folder& folder, std::string& why) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') {
        why = "XDG_RUNTIME_DIR is not set to a full path";
        return false;
    }
    folder.fd = openFolder(runtime);
    if (folder.fd < 0) {
        why = "XDG_RUNTIME_DIR " + std::string(runtime) + ": " + systemError();
        return false;
    }
    if (!isPrivateFolder(folder.fd)) {
        why = "XDG_RUNTIME_DIR " + std::string(runtime) + " is not this user's own folder of mode 0700";
        ::close(folder.fd);
        folder.fd = -1;
        return false;
    }
    folder.path = runtime;
    return true;
}

// A new folder of our own in the temporary folder. Its parent must not let
// others rename what we make there (world-writable only with the sticky bit).
bool makeTemporaryFolder(Folder& folder, std::string& why) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string parent = tmp && tmp[0] == '/' ? tmp : "/tmp";
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0) {
        why = "the temporary folder " + parent + ": " + systemError();
        return false;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0 && st.st_uid != ::geteuid()) {
        why = "the temporary folder " + parent + " lets others rename what is in it";
        return false;
    }
    std::string pattern = parent + (parent.back() == '/' ? "" : "/") + "kelvora-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        why = "cannot make a folder in " + parent + ": " + systemError();
        return false;
    }
    folder.path = pattern;
    folder.made = true;
    folder.fd = openFolder(folder.path);
    if (folder.fd < 0 || !isPrivateFolder(folder.fd)) {
        why = "the folder " + folder.path + " made for the page is not private";
        ::rmdir(folder.path.c_str());
        return false;
    }
    return true;
}

bool randomName(std::string& name) {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    name = "kelvora-send-";
    char hex[3];
    for (const unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        name += hex;
    }
    name += ".html";
    return true;
}

}  // namespace

bool isWebAddress(std::string_view url) {
    url = upToNul(url);
    // A browser drops leading blanks and controls, and tabs and line breaks anywhere.
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= ' ') url.remove_prefix(1);
    std::string scheme;
    for (const char c : url) {
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (c == ':') return scheme == "http" || scheme == "https";
        if (scheme.size() > 5) return false;
        scheme += asciiLower(c);
    }
    return false;
}

std::string submissionPageHtml(std::string_view typed) {
    const std::string url = withoutTabsAndLineBreaks(typed);
    const std::string attribute = attributeValue(url);
    // location.replace: the page leaves no history entry to come back to. The
    // browser's own reading of the URL decides that it is a web address. The
    // referrer is withheld, as for a URL given on the command line.
    return "<!DOCTYPE html>\n"
           "<html><head><meta charset=\"utf-8\">\n"
           "<meta name=\"referrer\" content=\"no-referrer\">\n"
           "<title>Kelvora SEND</title>\n"
           "<script>(function () {\n"
           "  var url = \"" +
           scriptString(url) +
           "\";\n"
           "  var a = document.createElement(\"a\");\n"
           "  a.href = url;\n"
           "  if (a.protocol === \"http:\" || a.protocol === \"https:\") location.replace(url);\n"
           "})();</script>\n"
           "<noscript><meta http-equiv=\"refresh\" content=\"0;url=" +
           attribute +
           "\"></noscript>\n"
           "</head><body>\n"
           "<noscript><p><a href=\"" +
           attribute +
           "\">Send the day to the sales-collection service</a></p></noscript>\n"
           "</body></html>\n";
}

std::optional<SubmissionPage> writeSubmissionPage(std::string_view url, std::string& why) {
    Folder folder;
    std::string runtimeWhy;
    if (!openRuntimeFolder(folder, runtimeWhy)) {
        if (!makeTemporaryFolder(folder, why)) {
            why = runtimeWhy + ", and " + why;
            return std::nullopt;
        }
        qCInfo(diagnostics::lcSubmit, "%s: the submission page goes to %s", runtimeWhy.c_str(), folder.path.c_str());
    }
    const auto giveUp = [&](const std::string& text) {
        why = text;
        if (folder.made) ::rmdir(folder.path.c_str());
        return std::nullopt;
    };

    std::string name;
    int fd = -1;
    for (int attempt = 0; attempt < 5 && fd < 0; ++attempt) {
        if (!randomName(name)) return giveUp("no random name: " + systemError());
        fd = ::openat(folder.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return giveUp("cannot create a page in " + folder.path + ": " + systemError());

    const bool written = writeAll(fd, submissionPageHtml(url));
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
        const int error = written ? errno : writeError;
        ::unlinkat(folder.fd, name.c_str(), 0);
        errno = error;
        return giveUp("cannot write the page in " + folder.path + ": " + systemError());
    }
    return SubmissionPage{folder.path + "/" + name, folder.made ? folder.path : std::string()};
}

void removeSubmissionPage(const SubmissionPage& page) noexcept {
    try {
        if (!page.path.empty() && ::unlink(page.path.c_str()) != 0 && errno != ENOENT)
            qCWarning(diagnostics::lcSubmit, "the submission page %s could not be removed: %s", page.path.c_str(),
                      std::strerror(errno));
        if (!page.madeFolder.empty() && ::rmdir(page.madeFolder.c_str()) != 0 && errno != ENOENT)
            qCWarning(diagnostics::lcSubmit, "the folder %s could not be removed: %s", page.madeFolder.c_str(),
                      std::strerror(errno));
    } catch (...) {
        // Removing reports nothing more: a log that fails has nowhere to report.
    }
}

std::string fileUrl(const std::string& path) {
    return QUrl::fromLocalFile(QFile::decodeName(path.c_str())).toEncoded().toStdString();
}

}  // namespace kelvora::submit
