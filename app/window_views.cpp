/*
 * Adapts the window's widgets to the views the operations talk to: a busy pointer, the GET view
 * that fills the parameter fields and enables SEND, the listing view and the SEND view. The
 * listing view keeps appended lines in pending_ and adds them to the list in one batch only when
 * the pacer calls beforePaint, or is made to paint before a box.
 */
#include "app/window_views.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "app/frame_pacer.h"
#include "app/latin1.h"
#include "app/message_boxes.h"

namespace kelvora {

// Override cursors stack, so each busyBegin needs exactly one busyEnd.
void BusyPointer::busyBegin() { QApplication::setOverrideCursor(Qt::WaitCursor); }
void BusyPointer::busyEnd() { QApplication::restoreOverrideCursor(); }

GetSalesView::GetSalesView(AddToLogFunction addToLog, IMessageBoxes& boxes,
                           const std::vector<QLineEdit*>& parameterFields, QPushButton& send)
    : addToLog_(std::move(addToLog)), boxes_(boxes), parameterFields_(parameterFields), send_(send) {}

void GetSalesView::errorBox(const std::string& text) { boxes_.errorBox(text); }

void GetSalesView::setTransactionDateField(const std::string& text) {
    parameterFields_.front()->setText(fromLatin1(text));
}

void GetSalesView::setParameterField(std::size_t category, const std::string& text) {
    // Index 0 holds the transaction date, so category 0 is the second field; at() throws for a
    // category past the end.
    parameterFields_.at(1 + category)->setText(fromLatin1(text));
}

void GetSalesView::enableSend() { send_.setEnabled(true); }

ListingView::ListingView(QListWidget& list, IMessageBoxes& boxes, FramePacer& pacer)
    : list_(list), boxes_(boxes), pacer_(pacer) {
    pacer_.beforePaint = [this] { flush(); };
}

// Clears the hook so the pacer never calls into a destroyed view.
ListingView::~ListingView() { pacer_.beforePaint = nullptr; }

void ListingView::clearList() {
    // Pending lines are dropped too, so none from an earlier listing land after the clear.
    pending_.clear();
    list_.clear();
}

void ListingView::appendLine(const std::string& line) { pending_.append(fromLatin1(line)); }

void ListingView::processPendingEvents() { pacer_.lineAdded(); }

void ListingView::plainBox(const std::string& text) {
    pacer_.paintHeld();  // the lines read so far stand in the list behind the box
    boxes_.plainBox(text);
}

void ListingView::flush() {
    if (pending_.isEmpty()) return;
    list_.addItems(pending_);
    pending_.clear();
}

SendView::SendView(AddToLogFunction addToLog, std::function<void()> clearLog, const QCheckBox& ignoreDateFound,
                   QPushButton& send)
    : addToLog_(std::move(addToLog)), clearLog_(std::move(clearLog)), ignoreDateFound_(ignoreDateFound), send_(send) {}

bool SendView::ignoreDateFound() const { return ignoreDateFound_.isChecked(); }
void SendView::disableSend() { send_.setEnabled(false); }

}  // namespace kelvora
