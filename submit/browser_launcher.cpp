#include "submit/browser_launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "diagnostics/log_categories.h"
#include "submit/submission_page.h"

extern char** environ;

namespace kelvora::submit {

namespace {

// Signals the program may block or ignore that the browser must get back.
constexpr int kDefaultedSignals[] = {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT, SIGCHLD};

class SpawnSetup {
public:
    SpawnSetup() {
        okAttr_ = posix_spawnattr_init(&attr_) == 0;
        okActions_ = posix_spawn_file_actions_init(&actions_) == 0;
        if (!okAttr_ || !okActions_) return;

        sigset_t none;
        sigemptyset(&none);
        sigset_t defaulted;
        sigemptyset(&defaulted);
        for (int s : kDefaultedSignals) sigaddset(&defaulted, s);
        ready_ = posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
                 posix_spawnattr_setsigdefault(&attr_, &defaulted) == 0 &&
                 posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
                 // xdg-open prints what it was given when no browser takes
                 // it; our stderr is kept in the desktop's journal.
                 posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
                 posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO) == 0 &&
                 // The database client's and the window's descriptors stay with us.
                 posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
    }
    ~SpawnSetup() {
        if (okAttr_) posix_spawnattr_destroy(&attr_);
        if (okActions_) posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool ready() const { return ready_; }
    const posix_spawnattr_t* attr() const { return &attr_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawnattr_t attr_{};
    posix_spawn_file_actions_t actions_{};
    bool okAttr_ = false;
    bool okActions_ = false;
    bool ready_ = false;
};

// xdg-open's exit codes, as its manual gives them.
void logBrowserOutcome(int status) {
    using diagnostics::lcSubmit;
    if (WIFSIGNALED(status)) {
        qCWarning(lcSubmit, "xdg-open was ended by signal %d", WTERMSIG(status));
        return;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    static const char* const meaning[] = {"success", "error in the command line", "the URL does not exist",
                                          "a required tool (a browser) could not be found", "the action failed"};
    if (code == 0)
        qCInfo(lcSubmit, "xdg-open ended with exit code 0 (success)");
    else
        qCWarning(lcSubmit, "xdg-open ended with exit code %d (%s): the browser may not show the submission", code,
                  code > 0 && code <= 4 ? meaning[code] : "unknown");
}

void reap(pid_t pid) {
    int status = 0;
    pid_t got = -1;
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
    if (got == pid) logBrowserOutcome(status);
}

using Clock = std::chrono::steady_clock;

}  // namespace

// The pages not removed yet, shared by the launcher and the threads that
// wait for xdg-open; it outlives the launcher while such a thread runs.
class PageShelf {
public:
    std::uint64_t put(SubmissionPage page, Clock::time_point due) {
        const std::lock_guard lock(mutex_);
        pages_.push_back({++last_, std::move(page), due});
        return last_;
    }

    // The page is due at `due` when that is sooner.
    void bringForward(std::uint64_t id, Clock::time_point due) {
        {
            const std::lock_guard lock(mutex_);
            for (Kept& k : pages_)
                if (k.id == id && due < k.due) k.due = due;
        }
        changed_.notify_all();
    }

    // Returns once the page is removed, by this call or another.
    void removeWhenDue(std::uint64_t id) {
        std::unique_lock lock(mutex_);
        for (;;) {
            const auto it = std::find_if(pages_.begin(), pages_.end(), [id](const Kept& k) { return k.id == id; });
            if (it == pages_.end()) return;
            const Clock::time_point due = it->due;
            if (Clock::now() >= due) {
                removeLocked(it);
                return;
            }
            changed_.wait_until(lock, due);
        }
    }

    void removeAllWhenDue() {
        std::unique_lock lock(mutex_);
        bool told = false;
        while (!pages_.empty()) {
            const auto first = std::min_element(pages_.begin(), pages_.end(),
                                                [](const Kept& a, const Kept& b) { return a.due < b.due; });
            const Clock::time_point due = first->due;
            if (Clock::now() >= due) {
                removeLocked(first);
                continue;
            }
            if (!told) {
                const auto last = std::max_element(pages_.begin(), pages_.end(),
                                                   [](const Kept& a, const Kept& b) { return a.due < b.due; });
                qCInfo(diagnostics::lcSubmit, "waiting up to %lld ms for the browser to read the submission page",
                       static_cast<long long>(
                           std::chrono::duration_cast<std::chrono::milliseconds>(last->due - Clock::now()).count()));
                told = true;
            }
            changed_.wait_until(lock, due);
        }
    }

private:
    struct Kept {
        std::uint64_t id;
        SubmissionPage page;
        Clock::time_point due;
    };

    void removeLocked(std::vector<Kept>::iterator it) {
        removeSubmissionPage(it->page);
        pages_.erase(it);
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Kept> pages_;
    std::uint64_t last_ = 0;
};

namespace {

// Waits off the caller's thread, so the window never waits for the browser:
// for xdg-open to hand the page on, then for the browser to read it, then
// removes it; reaps the child so no zombie stays behind. The waiter blocks
// every signal: the program takes SIGINT and SIGTERM with sigwait in its
// main thread, and a signal must not land here instead.
void watchInBackground(pid_t pid, const std::shared_ptr<PageShelf>& shelf, std::uint64_t page, PageTimes times,
                       Clock::time_point start) {
    sigset_t all;
    sigfillset(&all);
    sigset_t previous;
    if (pthread_sigmask(SIG_BLOCK, &all, &previous) != 0) return;
    try {
        std::thread([pid, shelf, page, times, start] {
            const Clock::time_point handOverBy = start + times.handOver;
            bool ended = false;
            for (;;) {
                int status = 0;
                const pid_t got = waitpid(pid, &status, WNOHANG);
                if (got == pid) logBrowserOutcome(status);
                // Ended, or no child of ours any more.
                ended = got == pid || (got < 0 && errno != EINTR);
                if (ended || Clock::now() >= handOverBy) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            shelf->bringForward(page, std::min(Clock::now(), handOverBy) + times.load);
            shelf->removeWhenDue(page);
            if (!ended) reap(pid);
        }).detach();
    } catch (...) {
        // No thread to be had: the child is left for the program's exit, the
        // page for removePages().
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

XdgOpenLauncher::XdgOpenLauncher(std::vector<std::string> withheld, PageTimes times)
    : withheld_(std::move(withheld)), times_(times), shelf_(std::make_shared<PageShelf>()) {}

XdgOpenLauncher::~XdgOpenLauncher() { removePages(); }

void XdgOpenLauncher::removePages() noexcept {
    try {
        shelf_->removeAllWhenDue();
    } catch (...) {
        // At exit, with nowhere left to report.
    }
}

void XdgOpenLauncher::open(const std::string& url) {
    const SpawnSetup setup;
    if (!setup.ready()) {
        qCWarning(diagnostics::lcSubmit, "xdg-open could not be started: the process set-up failed");
        return;
    }
    // The page would leave anything else to the browser's whim, javascript: included.
    if (!isWebAddress(url)) {
        qCWarning(diagnostics::lcSubmit, "xdg-open was not started: the submission URL is no http or https address");
        return;
    }
    std::string why;
    const std::optional<SubmissionPage> page = writeSubmissionPage(url, why);
    if (!page) {
        qCWarning(diagnostics::lcSubmit, "xdg-open was not started: the submission page could not be written: %s",
                  why.c_str());
        return;
    }
    const Clock::time_point start = Clock::now();
    const std::uint64_t id = shelf_->put(*page, start + times_.handOver + times_.load);

    // The page's address is one argument of its own: no shell ever reads it.
    char program[] = "xdg-open";
    std::string argument = fileUrl(page->path);
    char* argv[] = {program, argument.data(), nullptr};

    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry = *e;
        bool keep = true;
        for (const std::string& name : withheld_)
            if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=')
                keep = false;
        if (keep) env.push_back(*e);
    }
    env.push_back(nullptr);

    pid_t pid = -1;
    const int error = posix_spawnp(&pid, program, setup.actions(), setup.attr(), argv, env.data());
    if (error != 0) {
        qCWarning(diagnostics::lcSubmit, "xdg-open could not be started: %s", std::strerror(error));
        shelf_->bringForward(id, start);
        shelf_->removeWhenDue(id);
        return;
    }
    qCInfo(diagnostics::lcSubmit, "xdg-open started, process %ld", static_cast<long>(pid));
    watchInBackground(pid, shelf_, id, times_, start);
}

}  // namespace kelvora::submit
