#pragma once
// Operations of the window do not nest.

class QWidget;

namespace kelvora {

class FramePacer;

// Whether an operation runs, and whether a close waits for its end.
struct RunState {
    bool running = false;
    bool closePending = false;
    // Set once closing begins: the settings file and the connection are
    // released, so no operation may run any more.
    bool closing = false;
};

// Ignores GET Sales, SEND, UPDATE and RETRV while one of them runs (a click
// can arrive through the pending events that AddToLog handles). A close asked
// for meanwhile is carried out when the operation ends. Nothing runs once
// closing has begun. The window paints at
// most once a frame while an operation runs, and once more when it ends.
class RunGuard {
public:
    RunGuard(RunState& state, QWidget& window, FramePacer& pacer);
    ~RunGuard();
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;
    explicit operator bool() const { return entered_; }

private:
    RunState& state_;
    QWidget& window_;
    FramePacer& pacer_;
    bool entered_;
};

}  // namespace kelvora
