#pragma once
// Paints a window at most once a frame while an operation runs, and still
// handles pending input after every line the operation adds.
//
// Qt paints a window when the UpdateRequest posted to it is handled; every
// processEvents() after a line would paint the whole log again, several
// times within one frame. While an operation runs, the pacer holds that
// request back unless a frame is due, and paints what is held when the frame
// comes, before a statement that may block, and when the operation ends.

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace kelvora {

class FramePacer final : public QObject {
public:
    static constexpr qint64 kFrameMs = 16;

    // `clockMs` is a monotonic millisecond clock; a steady clock when empty.
    explicit FramePacer(QWidget* window, std::function<qint64()> clockMs = {});
    ~FramePacer() override;

    // The span of one operation (GET Sales, SEND, RETRV); ending paints what is held.
    void begin();
    void end();
    bool running() const { return running_; }

    // Due when the last paint is at least a frame old (always outside an operation).
    bool frameDue() const;
    // After a line: handles every pending event, painting only when a frame is due.
    void lineAdded();
    // Paints at once whatever is held (before a statement that may block).
    void paintHeld();

    // Runs just before the pacer paints (a view flushing lines it batches).
    std::function<void()> beforePaint;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintNow();

    QPointer<QWidget> window_;
    std::function<qint64()> clockMs_;
    qint64 lastPaint_ = 0;
    bool running_ = false;
    bool holding_ = false;  // inside lineAdded's processEvents, frame not due
    int holdingLevel_ = 0;  // the event loop level that holds; nested loops paint
    bool held_ = false;     // an update request was held back
};

}  // namespace kelvora
