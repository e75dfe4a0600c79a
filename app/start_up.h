#pragma once
// The program's start-up handler run as the entry runs it: a failure that
// escapes FormCreate reaches the unhandled-failure box, the remaining steps
// are skipped, and the window opens all the same.

namespace kelvora {

class IMessageBoxes;
class TfrmKelvora;

void runFormCreate(TfrmKelvora& window, IMessageBoxes& boxes);

}  // namespace kelvora
