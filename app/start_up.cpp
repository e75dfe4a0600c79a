/*
 * Runs the window's FormCreate and turns any exception it lets out into the unhandled-failure box,
 * so the program does not end.
 */
#include "app/start_up.h"

#include <exception>
#include <string>

#include "app/frm_Kelvora.h"
#include "app/message_boxes.h"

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
