#pragma once
// The window's side of an operation's turn: painting and a close that waits.

#include "cycle/daily_cycle.h"

class QWidget;

namespace kelvora {

class FramePacer;

// Takes the daily cycle's turn, so an operation asked for while another runs
// (a click arriving through the pending events AddToLog handles) or once
// closing has begun is ignored. A close asked for meanwhile is carried out
// when the operation ends. The window paints at most once a frame while an
// operation runs, and once more when it ends.
class RunGuard {
public:
    RunGuard(cycle::DailyCycle& cycle, bool& closePending, QWidget& window, FramePacer& pacer);
    ~RunGuard();
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;
    explicit operator bool() const { return static_cast<bool>(turn_); }
    const cycle::DailyCycle::Turn& turn() const { return turn_; }

private:
    cycle::DailyCycle::Turn turn_;
    bool& closePending_;
    QWidget& window_;
    FramePacer& pacer_;
};

}  // namespace kelvora
