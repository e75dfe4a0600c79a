/*
 * Builds the main window and routes each wired component event through runHandler(), which drops
 * events once the cycle is closing and shows any escaping exception in the unhandled-failure box.
 * GET Sales, SEND, UPDATE, RETRV, unsent days and the list's activation each open a RunGuard over
 * the cycle, the pending-close flag, the window and the frame pacer, and return at once when the
 * guard refuses. While lines are added, the pacer keeps the log from painting more than once a
 * frame. A close asked for during an operation only sets closePending_, which is handed to each
 * guard.
 */
#include "app/frm_Kelvora.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <exception>

#include "app/banner.h"
#include "app/date_picker.h"
#include "app/frame_pacer.h"
#include "app/journal_row_view.h"
#include "app/latin1.h"
#include "app/list_copy.h"
#include "app/message_boxes.h"
#include "app/window_views.h"
#include "core/clock.h"
#include "cycle/daily_cycle.h"
#include "cycle/get_sales.h"
#include "cycle/send.h"
#include "cycle/update.h"
#include "diagnostics/log_categories.h"
#include "diagnostics/operation_timer.h"
#include "settings/profile_file.h"
#include "settings/submission_record.h"
#include "submit/browser_launcher.h"
#include "text/lines.h"

namespace kelvora {

// Cleared by both the destructor and FormClose, and only when it still points at this window.
TfrmKelvora* frmKelvora = nullptr;

// Default services carry only the built-in parameter list; every pointer stays null.
WindowServices::WindowServices() : builtInParameterList(cycle::builtInParameterList()) {}
WindowServices::~WindowServices() = default;
WindowServices::WindowServices(WindowServices&&) noexcept = default;
WindowServices& WindowServices::operator=(WindowServices&&) noexcept = default;

// cycle_ must stay declared after services_, since its initializer moves the client out of
// services_, which leaves services_.client empty afterwards.
TfrmKelvora::TfrmKelvora(WindowServices services, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      cycle_(std::make_unique<cycle::DailyCycle>(std::move(services_.client), services_.builtInParameterList)),
      busyPointer_(std::make_unique<BusyPointer>()) {
    // Kept in services_ so that a later locale change reads the settings through the same
    // function.
    if (!services_.readRegional) services_.readRegional = [] { return readRegionalSettings(); };
    regional_ = services_.readRegional();

    setObjectName(QStringLiteral("frmKelvora"));
    setWindowTitle(QStringLiteral("Kelvora - Non Active"));
    QFont font(QStringLiteral("MS Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    resize(kClientSize);
    move(120, 80);

    // The components must exist before applyRegionalSettings() sets the separator of the date
    // pickers.
    setupForm(this);
    applyRegionalSettings();

    // Created locked, without running cbLockClick.
    cbLock->setChecked(true);
    applyLock(true);
    BitBtnSEND->setEnabled(false);

    // Each handler is called with its source widget as the sender, and any signal arguments are
    // dropped.
    wire(BitBtnGET, &QPushButton::clicked, &TfrmKelvora::BitBtnGETClick);
    wire(BitBtnSEND, &QPushButton::clicked, &TfrmKelvora::BitBtnSENDClick);
    wire(BitBtnCLOSE, &QPushButton::clicked, &TfrmKelvora::BitBtnCLOSEClick);
    wire(BitBtnUPDATE, &QPushButton::clicked, &TfrmKelvora::BitBtnUPDATEClick);
    wire(BitBtnRETR, &QPushButton::clicked, &TfrmKelvora::BitBtnRETRClick);
    wire(BitBtnCONNECT, &QPushButton::clicked, &TfrmKelvora::BitBtnCONNECTClick);
    wire(cbLock, &QCheckBox::stateChanged, &TfrmKelvora::cbLockClick);
    wire(BitBtnUNSENT, &QPushButton::clicked, &TfrmKelvora::BitBtnUNSENTClick);
    wire(ListBox_GETLog, &QListWidget::itemActivated, &TfrmKelvora::ListBox_GETLogDblClick);
    allowCopyingLines(*ListBox_GETLog);
    // Whatever empties the list (a listing, start-up) leaves no lines' days or rows behind.
    auto forget = [this] { cycle_->forgetListedLines(); };
    // Both a reset and a row removal can empty the list, so either one makes the cycle forget its
    // lines.
    connect(ListBox_GETLog->model(), &QAbstractItemModel::modelReset, this, forget);
    connect(ListBox_GETLog->model(), &QAbstractItemModel::rowsRemoved, this, forget);
    for (LinkLabel* link : links_) wire(link, &LinkLabel::clicked, &TfrmKelvora::LabelTab1Click);

    cycle::SqlConnection& SQLConnKelvora = cycle_->connection();
    SQLConnKelvora.setBusyIndicator(busyPointer_.get());
    // The pacer has to exist before beforeStatement, which calls it, can run.
    pacer_ = std::make_unique<FramePacer>(this, services_.frameClockMs);
    // A statement may block for seconds: the lines before it show first.
    SQLConnKelvora.beforeStatement = [this] {
        // Outside an operation nothing is held back, so there is nothing to paint early.
        if (pacer_->running()) pacer_->paintHeld();
    };
    SQLConnKelvora.afterConnect = [this] { SQLConnKelvoraAfterConnect(this); };
    SQLConnKelvora.afterDisconnect = [this] { SQLConnKelvoraAfterDisconnect(this); };
    // All components exist: open with the built-in list.
    cycle_->openQuietly();
}

TfrmKelvora::~TfrmKelvora() {
    // The hooks capture this, so they are cleared before cycle_ is reset and the window's members
    // go away.
    cycle::SqlConnection& SQLConnKelvora = cycle_->connection();
    SQLConnKelvora.afterConnect = nullptr;
    SQLConnKelvora.afterDisconnect = nullptr;
    SQLConnKelvora.beforeStatement = nullptr;
    // The list is deleted with the window's children, after the cycle.
    ListBox_GETLog->model()->disconnect(this);
    cycle_.reset();
    if (frmKelvora == this) frmKelvora = nullptr;
}

cycle::SqlConnection& TfrmKelvora::connection() { return cycle_->connection(); }

template <typename Widget, typename Signal>
void TfrmKelvora::wire(Widget* source, Signal signal, void (TfrmKelvora::*handler)(QObject*)) {
    // The handler runs through runHandler, so a click that arrives while the cycle is closing is
    // ignored, and an exception does not leave the slot.
    connect(source, signal, this, [this, source, handler] { runHandler([&] { (this->*handler)(source); }); });
}

void TfrmKelvora::runHandler(const std::function<void()>& handler) {
    if (cycle_->closing()) return;  // a click queued before the window is deleted
    // A std::exception shows its own message; anything else shows kUnknownFailure.
    try {
        handler();
    } catch (const std::exception& e) {
        qCWarning(diagnostics::lcApp, "unhandled failure shown: %s", e.what());
        services_.boxes->unhandledFailureBox(e.what());
    } catch (...) {
        qCWarning(diagnostics::lcApp, "unhandled failure without a message");
        services_.boxes->unhandledFailureBox(std::string(kUnknownFailure));
    }
}

void TfrmKelvora::applyRegionalSettings() {
    for (DatePicker* p : {wwDBDateTimePicker1, wwDBDateTimePicker2, wwDBDateTimePicker3})
        p->setDateSeparator(regional_.dateSeparator);
}

// Fields hold QString; the cycle works on Latin-1 std::string.
std::string TfrmKelvora::fieldText(std::size_t settingsKey) const { return toLatin1(field(settingsKey)->text()); }

void TfrmKelvora::changeEvent(QEvent* event) {
    // The date separator comes from the regional settings, so a locale change reapplies it to all
    // three pickers.
    if (event->type() == QEvent::LocaleChange) {
        regional_ = services_.readRegional();
        applyRegionalSettings();
    }
    QWidget::changeEvent(event);
}

// The banner strip and the page area follow the window; each page moves its
// own anchored children.
void TfrmKelvora::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!bannerImage_ || !pages_) return;  // still being built
    // The banner spans the full width at kBannerHeight; the page area takes the rest, with its
    // height clamped at 0 in a very short window.
    bannerImage_->setGeometry(0, 0, width(), kBannerHeight);
    pages_->setGeometry(0, kBannerHeight, width(), std::max(0, height() - kBannerHeight));
}

// Start-up, after every component exists and before the window is shown.
void TfrmKelvora::FormCreate(QObject*) {
    // Created here, not in the constructor: LoadSettings and UPDATE need it, and
    // BitBtnCONNECTClick falls back to an empty login while it is null.
    settingsFile_ = std::make_unique<ProfileFile>(settingsFilePathFor(services_.executablePath));
    clearLog();
    ListBox_GETLog->clear();
    // Pages are switched only through the banner links, so the tab bar stays hidden.
    pages_->tabBar()->hide();
    pages_->setCurrentWidget(mainPage_);
    const CalendarDate today = services_.clock->today();
    // Picker 1 is the sales date for GET Sales and SEND, set to yesterday; pickers 2 and 3 bound
    // the listings, both set to today.
    wwDBDateTimePicker1->setCalendarDate(previousDay(today));
    wwDBDateTimePicker2->setCalendarDate(today);
    wwDBDateTimePicker3->setCalendarDate(today);
    LoadSettings();
    // Connects only when the loaded settings name a sales file.
    if (!field(kSalesFileKey)->text().isEmpty()) BitBtnCONNECTClick(this);
}

void TfrmKelvora::closeEvent(QCloseEvent* event) {
    // A close asked for while an operation runs (through AddToLog's pending
    // events) waits until that operation ends; it is never refused.
    if (cycle_->running()) {
        closePending_ = true;
        event->ignore();
        return;
    }
    if (cycle_->closing()) {  // already closed, only waiting to be deleted
        event->accept();
        return;
    }
    // If FormClose throws before it sets Free, the action stays Hide and the window is only
    // hidden, after the failure box.
    CloseAction action = CloseAction::Hide;
    runHandler([&] { FormClose(this, action); });
    event->accept();
    // deleteLater, because the window is still inside its own close event here.
    if (action == CloseAction::Free) deleteLater();
}

void TfrmKelvora::FormClose(QObject*, CloseAction& action) {
    cycle_->close();
    settingsFile_.reset();
    action = CloseAction::Free;
    if (frmKelvora == this) frmKelvora = nullptr;
}

void TfrmKelvora::BitBtnCLOSEClick(QObject*) { close(); }

void TfrmKelvora::LabelTab1Click(QObject* sender) {
    // Link i opens targets[i] and focuses first[i], so links_ must be in main, settings, log
    // order; the second link, for example, opens settingsPage_ with the focus on the first
    // submission field.
    QWidget* targets[] = {mainPage_, settingsPage_, logPage_};
    for (std::size_t i = 0; i < links_.size(); ++i) {
        if (sender != links_[i]) continue;
        QWidget* leaving = pages_->currentWidget();
        QWidget* focused = QApplication::focusWidget();
        // The focus moves only when it was on the page being left and the page really changes;
        // focus elsewhere, such as on the clicked link, stays put.
        const bool focusOnLeavingPage = focused && leaving->isAncestorOf(focused);
        pages_->setCurrentWidget(targets[i]);
        if (focusOnLeavingPage && targets[i] != leaving) {
            QWidget* first[] = {wwDBDateTimePicker1, field(submissionFieldKey(0)), wwDBDateTimePicker2};
            first[i]->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
}

void TfrmKelvora::cbLockClick(QObject*) { applyLock(cbLock->isChecked()); }

void TfrmKelvora::applyLock(bool locked) {
    for (QLineEdit* e : parameterFields_) e->setReadOnly(locked);
    // Locked fields take the palette's button colour, so they look inactive; unlocked ones take
    // the usual base colour.
    const QColor colour = QApplication::palette().color(locked ? QPalette::Button : QPalette::Base);
    for (QLineEdit* e : parameterFields_) setBaseColour(e, colour);
}

void TfrmKelvora::clearLog() {
    Memo_Log->clear();
    // QPlainTextEdit reports an empty document both when nothing was logged and when it holds one
    // empty line; logEmpty_ tells these apart.
    logEmpty_ = true;
}

void TfrmKelvora::AddToLog(const std::string& text) {
    for (const std::string& line : splitLines(text)) {
        // After an empty line was logged, the document still reads as empty while logEmpty_ is
        // false, so this branch runs.
        if (!logEmpty_ && Memo_Log->document()->isEmpty()) {
            // The log holds one empty line, which appendPlainText would fill
            // instead of adding a line after it.
            QTextCursor end(Memo_Log->document());
            end.movePosition(QTextCursor::End);
            end.insertBlock();
            end.insertText(fromLatin1(line));
        } else {
            Memo_Log->appendPlainText(fromLatin1(line));
        }
        logEmpty_ = false;
    }
    // Scrolls to the end before lineAdded() handles pending events, so the frame it paints shows
    // the newest line.
    Memo_Log->verticalScrollBar()->setValue(Memo_Log->verticalScrollBar()->maximum());
    pacer_->lineAdded();
}

std::string TfrmKelvora::logText() const {
    // A log holding one logged empty line is not taken for an empty log: the loop below gives
    // "\r\n" for it.
    if (logEmpty_ && Memo_Log->document()->isEmpty()) return {};
    std::string text;
    for (QTextBlock b = Memo_Log->document()->begin(); b.isValid(); b = b.next()) text += toLatin1(b.text()) + "\r\n";
    return text;
}

void TfrmKelvora::LoadSettings() {
    // settingsFile_ is reset by FormClose, so reading after a close is skipped.
    if (cycle_->closing()) return;
    for (std::size_t i = 0; i < kSettingsKeyCount; ++i) {
        const SettingsKey& k = settingsKeys()[i];
        // Field i corresponds to settings key i; a missing key yields that key's default text.
        field(i)->setText(fromLatin1(settingsFile_->readString(k.section, k.key, k.defaultText)));
    }
}

void TfrmKelvora::BitBtnUPDATEClick(QObject*) {
    RunGuard guard(*cycle_, closePending_, *this, *pacer_);
    if (!guard) return;
    const diagnostics::OperationTimer timing(diagnostics::lcApp(), "UPDATE");
    // A refused write throws and ends UPDATE here, reaching the unhandled-failure box.
    cycle::update(*settingsFile_, [this](std::size_t key) { return fieldText(key); });
    // Reconnects with the sales file just written, before the confirmation box.
    if (!field(kSalesFileKey)->text().isEmpty()) BitBtnCONNECTClick(this);
    services_.boxes->plainBox("UPDATE Done.");
    // Reloads the fields, so they show what the file now holds.
    LoadSettings();
}

void TfrmKelvora::BitBtnCONNECTClick(QObject*) {
    if (cycle_->closing()) return;
    // The login is read from the file each time: it is no window field.
    const sql::DatabaseLogin login = settingsFile_ ? cycle::databaseLoginIn(*settingsFile_) : sql::DatabaseLogin{};
    if (!cycle_->connect(fieldText(kSalesFileKey), login)) {
        qCWarning(diagnostics::lcApp, "connect operation failed; the cause is logged above");
        services_.boxes->plainBox("SQLConnKelvora Connection Error\r" + cycle_->connectDatabaseLine());
    }
}

void TfrmKelvora::SQLConnKelvoraAfterConnect(QObject*) { setWindowTitle(QStringLiteral("Kelvora - Active")); }

void TfrmKelvora::SQLConnKelvoraAfterDisconnect(QObject*) { setWindowTitle(QStringLiteral("Kelvora - Non Active")); }

void TfrmKelvora::BitBtnGETClick(QObject*) {
    RunGuard guard(*cycle_, closePending_, *this, *pacer_);
    if (!guard) return;
    const diagnostics::OperationTimer timing(diagnostics::lcApp(), "GET Sales");
    cycle::GetSalesInput input;
    // GET Sales reads the sales date from picker 1, the store, one filter for each category and
    // the ignore-date flag.
    input.salesDate = wwDBDateTimePicker1->calendarDate();
    input.store = fieldText(kStoreKey);
    for (std::size_t i = 0; i < kCategoryCount; ++i) input.filters[i] = fieldText(filterKey(i));
    input.ignoreDateFound = CheckBoxIGNORE->isChecked();
    GetSalesView view([this](const std::string& text) { AddToLog(text); }, *services_.boxes, parameterFields_,
                      *BitBtnSEND);
    cycle_->getSales(guard.turn(), input, view, regional_, *services_.clock);
}

void TfrmKelvora::BitBtnSENDClick(QObject*) {
    RunGuard guard(*cycle_, closePending_, *this, *pacer_);
    if (!guard) return;
    const diagnostics::OperationTimer timing(diagnostics::lcApp(), "SEND");
    cycle::SendInput input;
    for (std::size_t i = 0; i < kSubmissionFieldCount; ++i) input.fields[i] = fieldText(submissionFieldKey(i));
    input.salesDate = wwDBDateTimePicker1->calendarDate();
    input.store = fieldText(kStoreKey);
    // Unlike GET Sales, the SEND view can also clear the log.
    SendView view([this](const std::string& text) { AddToLog(text); }, [this] { clearLog(); }, *CheckBoxIGNORE,
                  *BitBtnSEND);
    cycle_->send(guard.turn(), std::move(input), view, *services_.launcher, regional_, *services_.clock);
}

void TfrmKelvora::BitBtnRETRClick(QObject*) {
    RunGuard guard(*cycle_, closePending_, *this, *pacer_);
    if (!guard) return;
    const diagnostics::OperationTimer timing(diagnostics::lcApp(), "RETRV");
    ListingView view(*ListBox_GETLog, *services_.boxes, *pacer_);
    cycle_->retrv(guard.turn(), fieldText(kStoreKey), wwDBDateTimePicker2->calendarDate(),
                  wwDBDateTimePicker3->calendarDate(), view, regional_);
    // Writes out any lines the view still holds once the listing has returned.
    view.flush();
}

void TfrmKelvora::BitBtnUNSENTClick(QObject*) {
    RunGuard guard(*cycle_, closePending_, *this, *pacer_);
    if (!guard) return;
    const diagnostics::OperationTimer timing(diagnostics::lcApp(), "Unsent days");
    ListingView view(*ListBox_GETLog, *services_.boxes, *pacer_);
    cycle_->unsentDays(guard.turn(), fieldText(kStoreKey), wwDBDateTimePicker2->calendarDate(),
                       wwDBDateTimePicker3->calendarDate(), view, regional_);
    view.flush();
}

// An unsent day leads back to the daily cycle: that day on the main page, the
// focus on GET Sales. A RETRV line shows its journal row.
void TfrmKelvora::ListBox_GETLogDblClick(QObject*) {
    RunGuard guard(*cycle_, closePending_, *this, *pacer_);
    if (!guard) return;
    const int line = ListBox_GETLog->currentRow();
    // A line with a journal row opens that row; otherwise a line naming an unsent day leads back
    // to GET Sales, and any other line does nothing.
    if (cycle_->journalRowAt(line)) {
        const diagnostics::OperationTimer timing(diagnostics::lcApp(), "Journal row");
        JournalRowView view(*this, *services_.boxes, regional_);
        cycle_->journalRow(guard.turn(), line, view);
        return;
    }
    const std::optional<CalendarDate> day = cycle_->unsentDayAt(line);
    if (!day) return;
    // Sets the sales date that GET Sales will read, then shows the main page.
    wwDBDateTimePicker1->setCalendarDate(*day);
    pages_->setCurrentWidget(mainPage_);
    BitBtnGET->setFocus(Qt::OtherFocusReason);
}

}  // namespace kelvora
