#include "submit/browser_launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "diagnostics/log_categories.h"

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
                 // xdg-open prints the URL, and with it the user name and
                 // password, when no browser takes it; our stderr is kept in
                 // the desktop's journal.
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

// Reaps the child off the caller's thread, so the window never waits for the
// browser and no zombie stays behind. The waiter blocks every signal: the
// program takes SIGINT and SIGTERM with sigwait in its main thread, and a
// signal must not land here instead.
void reapInBackground(pid_t pid) {
    sigset_t all;
    sigfillset(&all);
    sigset_t previous;
    if (pthread_sigmask(SIG_BLOCK, &all, &previous) != 0) return;
    try {
        std::thread([pid] {
            int status = 0;
            pid_t got = -1;
            while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
            if (got == pid) logBrowserOutcome(status);
        }).detach();
    } catch (...) {
        // No thread to be had: the child is left for the program's exit.
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void XdgOpenLauncher::open(const std::string& url) {
    const SpawnSetup setup;
    if (!setup.ready()) {
        qCWarning(diagnostics::lcSubmit, "xdg-open could not be started: the process set-up failed");
        return;
    }

    // The URL is one argument of its own: no shell ever reads it.
    char program[] = "xdg-open";
    std::string argument = url;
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
        return;
    }
    qCInfo(diagnostics::lcSubmit, "xdg-open started, process %ld", static_cast<long>(pid));
    reapInBackground(pid);
}

}  // namespace kelvora::submit
