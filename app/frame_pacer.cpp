#include "app/frame_pacer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>
#include <QWidget>

namespace kelvora {

FramePacer::FramePacer(QWidget* window, std::function<qint64()> clockMs)
    : window_(window), clockMs_(std::move(clockMs)) {
    if (!clockMs_) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        clockMs_ = [timer] { return timer->elapsed(); };
    }
}

FramePacer::~FramePacer() = default;

void FramePacer::begin() {
    running_ = true;
    held_ = false;
    // Application-wide while it runs: a nested event loop (a dialog) is
    // noticed by any event it handles.
    QCoreApplication::instance()->installEventFilter(this);
    // What the window shows when the operation starts counts as painted.
    lastPaint_ = clockMs_();
}

void FramePacer::end() {
    if (!running_) return;
    if (beforePaint) beforePaint();
    running_ = false;
    // Pending layouts and updates paint now, inside the operation's time,
    // and so does what was held back.
    QCoreApplication::processEvents();
    if (held_) paintNow();
    QCoreApplication::instance()->removeEventFilter(this);
}

bool FramePacer::frameDue() const { return !running_ || clockMs_() - lastPaint_ >= kFrameMs; }

void FramePacer::lineAdded() {
    if (!running_) {
        QCoreApplication::processEvents();
        return;
    }
    const bool due = frameDue();
    if (due && beforePaint) beforePaint();
    holding_ = !due;
    holdingLevel_ = QThread::currentThread()->loopLevel();
    QCoreApplication::processEvents();
    holding_ = false;
    if (due) paintNow();
}

void FramePacer::paintHeld() {
    if (beforePaint) beforePaint();
    // An update asked for since the last processEvents() is still posted.
    if (window_) QCoreApplication::sendPostedEvents(window_, QEvent::UpdateRequest);
    if (held_) paintNow();
}

void FramePacer::paintNow() {
    if (held_ && window_) {
        held_ = false;
        // The window's repaint manager posts no new request while one is
        // outstanding, so the held one is delivered here.
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window_, &request);
    }
    if (running_) lastPaint_ = clockMs_();
}

bool FramePacer::eventFilter(QObject* watched, QEvent* event) {
    const int level = QThread::currentThread()->loopLevel();
    if (watched == window_ && event->type() == QEvent::UpdateRequest) {
        if (holding_ && level == holdingLevel_) {
            held_ = true;
            return true;
        }
        if (running_) lastPaint_ = clockMs_();
    } else if (held_ && level > holdingLevel_ && window_) {
        // A nested loop (a dialog) paints as usual: hand it the held request.
        held_ = false;
        QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kelvora
