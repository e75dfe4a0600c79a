#include "app/kelvora_application.h"

#include <exception>

#include "app/message_boxes.h"

namespace kelvora {

bool KelvoraApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        if (boxes_) boxes_->unhandledFailureBox(e.what());
    } catch (...) {
        if (boxes_) boxes_->unhandledFailureBox(std::string(kUnknownFailure));
    }
    return false;
}

}  // namespace kelvora
