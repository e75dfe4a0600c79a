#pragma once
// Starting the web browser with the submission URL.

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvora::submit {

class IBrowserLauncher {
public:
    virtual ~IBrowserLauncher() = default;
    // Returns at once; the result is not examined.
    virtual void open(const std::string& url) = 0;
};

// How long a submission page is kept. xdg-open has handed the page on to
// the browser when it ends, or at the latest `handOver` after its start
// (where it runs the browser itself and ends with it); the browser has read
// the page `load` after that, however slowly it starts.
struct PageTimes {
    std::chrono::milliseconds handOver{std::chrono::seconds(30)};
    std::chrono::milliseconds load{std::chrono::seconds(30)};
};

class PageShelf;

// Writes the URL into a page of the user's alone (submit/submission_page)
// and starts `xdg-open` detached with the page's file: URL as its one
// argument, never through a shell, its stdout and stderr on /dev/null; no
// command line ever holds the URL. Only http and https addresses are sent.
// xdg-open runs in the program's environment without the variables
// `withheld` names (those the program set for itself).
class XdgOpenLauncher final : public IBrowserLauncher {
public:
    explicit XdgOpenLauncher(std::vector<std::string> withheld = {}, PageTimes times = {});
    ~XdgOpenLauncher() override;  // removePages()
    XdgOpenLauncher(const XdgOpenLauncher&) = delete;
    XdgOpenLauncher& operator=(const XdgOpenLauncher&) = delete;

    void open(const std::string& url) override;

    // At the program's exit: waits until the browser has had each page still
    // kept (PageTimes: at most handOver + load after its start) and removes it.
    void removePages() noexcept;

private:
    std::vector<std::string> withheld_;
    PageTimes times_;
    std::shared_ptr<PageShelf> shelf_;
};

}  // namespace kelvora::submit
