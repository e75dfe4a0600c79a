#pragma once
// The application object: the last net for a failure that escapes an event
// handler; it reaches the unhandled-failure box and the program goes on.

#include <QApplication>

namespace kelvora {

class IMessageBoxes;

// Asks Qt for its own Unix event loop instead of glib's for the object built
// next; forget() takes the request back out of the environment, so that the
// programs we start inherit none of it. A request the user made stays.
// The window handles the pending events after every log line and every
// listed row, and the glib loop takes three times as long to find none;
// nothing in the program runs glib sources.
class PlainEventLoopRequest {
public:
    PlainEventLoopRequest();
    void forget();

private:
    bool requested_ = false;
};

class KelvoraApplication : private PlainEventLoopRequest, public QApplication {
public:
    KelvoraApplication(int& argc, char** argv);
    void setMessageBoxes(IMessageBoxes* boxes) { boxes_ = boxes; }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    IMessageBoxes* boxes_ = nullptr;
};

}  // namespace kelvora
