#pragma once
// The browser start, recorded instead of carried out.

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "submit/browser_launcher.h"

namespace kelvora::test {

class RecordingLauncher final : public submit::IBrowserLauncher {
public:
    std::vector<std::string> urls;
    bool refuse = false;           // the start fails, as when no browser is there
    std::function<void()> onOpen;  // runs at the start, before a refusal

    void open(const std::string& url) override {
        urls.push_back(url);
        if (onOpen) onOpen();
        if (refuse) throw std::runtime_error("no browser");
    }
};

}  // namespace kelvora::test
