/*
 * Implements the environment request for Qt's plain event loop, which the application takes back
 * once it is built. Any exception that an event handler lets out is caught here, and its message
 * goes to the unhandled-failure box when one has been set.
 */
#include "app/kelvora_application.h"

#include <exception>

#include "app/message_boxes.h"

namespace kelvora {

namespace {
constexpr char kNoGlib[] = "QT_NO_GLIB";
}

PlainEventLoopRequest::PlainEventLoopRequest() {
    // A value that is already set is left alone and not marked as ours, so forget() never removes
    // it.
    if (!qEnvironmentVariableIsEmpty(kNoGlib)) return;
    requested_ = qputenv(kNoGlib, "1");
}

void PlainEventLoopRequest::forget() {
    if (requested_) qunsetenv(kNoGlib);
    requested_ = false;
}

KelvoraApplication::KelvoraApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The event loop exists now.
    forget();
}

bool KelvoraApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        if (boxes_) boxes_->unhandledFailureBox(e.what());
    } catch (...) {
        if (boxes_) boxes_->unhandledFailureBox(std::string(kUnknownFailure));
    }
    // This is reached only after a caught exception: the event counts as not handled and the loop
    // goes on.
    return false;
}

}  // namespace kelvora
