#include "run_guard.h"

#include <QWidget>

namespace kelvora {

RunGuard::RunGuard(RunState& state, QWidget& window) : state_(state), window_(window), entered_(!state.running) {
    if (entered_) state_.running = true;
}

RunGuard::~RunGuard() {
    if (!entered_) return;
    state_.running = false;
    if (state_.closePending) {
        state_.closePending = false;
        QMetaObject::invokeMethod(&window_, &QWidget::close, Qt::QueuedConnection);
    }
}

}  // namespace kelvora
