#pragma once
// The page SEND hands to the browser instead of the submission URL: the URL
// carries the user name and password, and a program's arguments are open to
// every local user (ps), the browser's as long as it runs. The page lives in
// a folder only its user may enter and makes the browser send the URL itself.

#include <optional>
#include <string>
#include <string_view>

namespace kelvora::submit {

// True when a browser reads `url` as an http or https address: its scheme,
// after the blanks and controls a browser drops, in any letter case.
bool isWebAddress(std::string_view url);

// The page's text: it sends `url` as a browser sends a URL given on its
// command line, up to a NUL as there, and without tabs and line breaks,
// which a browser drops from every URL.
std::string submissionPageHtml(std::string_view url);

// A page on disk and the folder made for it, if one was (removed with it).
struct SubmissionPage {
    std::string path;
    std::string madeFolder;
};

// Writes the page, mode 0600 under an unpredictable name, into the user's
// private runtime folder ($XDG_RUNTIME_DIR, when it is the user's own 0700
// folder), otherwise into a new 0700 folder in the temporary folder
// ($TMPDIR or /tmp). Nothing is left behind when it fails; `why` says why.
std::optional<SubmissionPage> writeSubmissionPage(std::string_view url, std::string& why);

// Removes the page and the folder made for it; a page already gone is fine.
void removeSubmissionPage(const SubmissionPage& page) noexcept;

// The file: URL of an absolute path, as xdg-open takes it.
std::string fileUrl(const std::string& path);

}  // namespace kelvora::submit
