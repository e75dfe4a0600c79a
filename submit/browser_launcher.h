#pragma once
// Starting the web browser with the submission URL.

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

// Starts `xdg-open` detached with the URL as its one argument, never through
// a shell, its stdout and stderr on /dev/null, in the program's environment
// without the variables `withheld` names (those the program set for itself).
class XdgOpenLauncher final : public IBrowserLauncher {
public:
    explicit XdgOpenLauncher(std::vector<std::string> withheld = {}) : withheld_(std::move(withheld)) {}
    void open(const std::string& url) override;

private:
    std::vector<std::string> withheld_;
};

}  // namespace kelvora::submit
