#include "app/run_guard.h"

#include <QWidget>

#include "app/frame_pacer.h"

namespace kelvora {

RunGuard::RunGuard(RunState& state, QWidget& window, FramePacer& pacer)
    : state_(state), window_(window), pacer_(pacer), entered_(!state.running && !state.closing) {
    if (!entered_) return;
    state_.running = true;
    pacer_.begin();
}

RunGuard::~RunGuard() {
    if (!entered_) return;
    pacer_.end();
    state_.running = false;
    if (state_.closePending) {
        state_.closePending = false;
        QMetaObject::invokeMethod(&window_, &QWidget::close, Qt::QueuedConnection);
    }
}

}  // namespace kelvora
