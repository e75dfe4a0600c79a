#include "start_up.h"

#include <exception>
#include <string>

#include "frm_Kelvora.h"
#include "message_boxes.h"

namespace kelvora {

void runFormCreate(TfrmKelvora& window, IMessageBoxes& boxes) {
    try {
        window.FormCreate(&window);
    } catch (const std::exception& e) {
        boxes.unhandledFailureBox(e.what());
    } catch (...) {
        boxes.unhandledFailureBox(std::string(kUnknownFailure));
    }
}

}  // namespace kelvora
