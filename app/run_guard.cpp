/*
 * Ties frame pacing and a close that waits to the daily cycle's turn. A guard without the turn
 * does nothing.
 */
#include "app/run_guard.h"

#include <QWidget>

#include "app/frame_pacer.h"

namespace kelvora {

RunGuard::RunGuard(cycle::DailyCycle& cycle, bool& closePending, QWidget& window, FramePacer& pacer)
    : turn_(cycle.enter()), closePending_(closePending), window_(window), pacer_(pacer) {
    if (turn_) pacer_.begin();
}

RunGuard::~RunGuard() {
    if (!turn_) return;
    pacer_.end();
    if (closePending_) {
        closePending_ = false;
        // The close is queued, so it runs from the event loop after the operation has returned.
        QMetaObject::invokeMethod(&window_, &QWidget::close, Qt::QueuedConnection);
    }
}

}  // namespace kelvora
