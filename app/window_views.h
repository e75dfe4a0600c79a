#pragma once
// What the window hands to the operations: their views of its components
// and the busy pointer.

#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "cycle/connection.h"
#include "cycle/get_sales.h"
#include "cycle/listing.h"
#include "cycle/send.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace kelvora {

class FramePacer;
class IMessageBoxes;

class BusyPointer final : public cycle::IBusyIndicator {
public:
    void busyBegin() override;
    void busyEnd() override;
};

using AddToLogFunction = std::function<void(const std::string&)>;

class GetSalesView final : public cycle::IGetSalesView {
public:
    GetSalesView(AddToLogFunction addToLog, IMessageBoxes& boxes, const std::vector<QLineEdit*>& parameterFields,
                 QPushButton& send);
    void addToLog(const std::string& text) override { addToLog_(text); }
    void errorBox(const std::string& text) override;
    void setTransactionDateField(const std::string& text) override;
    void setParameterField(std::size_t category, const std::string& text) override;
    void enableSend() override;

private:
    AddToLogFunction addToLog_;
    IMessageBoxes& boxes_;
    const std::vector<QLineEdit*>& parameterFields_;
    QPushButton& send_;
};

// Every insertion makes the list lay out all its rows again, so rows added
// one by one cost time growing with the square of their number. Rows wait
// here and reach the list in one batch each time the window paints (at most
// once a frame); events are still handled after every row.
class ListingView final : public cycle::IListingView {
public:
    ListingView(QListWidget& list, IMessageBoxes& boxes, FramePacer& pacer);
    ~ListingView() override;
    ListingView(const ListingView&) = delete;
    ListingView& operator=(const ListingView&) = delete;
    void clearList() override;
    void appendLine(const std::string& line) override;
    void processPendingEvents() override;
    void plainBox(const std::string& text) override;
    // Puts the rows still held back into the list.
    void flush();

private:
    QListWidget& list_;
    IMessageBoxes& boxes_;
    FramePacer& pacer_;
    QStringList pending_;
};

class SendView final : public cycle::ISendView {
public:
    SendView(AddToLogFunction addToLog, std::function<void()> clearLog, const QCheckBox& ignoreDateFound,
             QPushButton& send);
    void addToLog(const std::string& text) override { addToLog_(text); }
    void clearLog() override { clearLog_(); }
    bool ignoreDateFound() const override;
    void disableSend() override;

private:
    AddToLogFunction addToLog_;
    std::function<void()> clearLog_;
    const QCheckBox& ignoreDateFound_;
    QPushButton& send_;
};

}  // namespace kelvora
