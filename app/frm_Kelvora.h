#pragma once
// The program's one window: three pages reached through the banner links,
// the lock on the parameter fields, the activity log, and the handlers that
// wire the components to the subsystems.

#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/run_guard.h"
#include "app/window_components.h"
#include "cycle/connection.h"
#include "text/regional_settings.h"

namespace kelvora {

class FramePacer;
class IClock;
class IMessageBoxes;
class ProfileFile;
namespace cycle {
class DailyCycle;
}  // namespace cycle
namespace submit {
class IBrowserLauncher;
}

// What the window needs from the outside world; tests put their own in.
struct WindowServices {
    IMessageBoxes* boxes = nullptr;
    const IClock* clock = nullptr;
    submit::IBrowserLauncher* launcher = nullptr;
    std::string executablePath;  // the settings file lives beside it
    std::unique_ptr<cycle::IDatabaseClient> client;
    // The list the connection opens with when created; its built-in one unless changed.
    std::vector<std::string> builtInParameterList;
    std::function<RegionalSettings()> readRegional;
    std::function<qint64()> frameClockMs;  // the frame pacer's clock; a steady one when empty

    WindowServices();  // the built-in parameter list, nothing else set
    ~WindowServices();
    WindowServices(WindowServices&&) noexcept;
    WindowServices& operator=(WindowServices&&) noexcept;
};

enum class CloseAction { None, Hide, Free };

class TfrmKelvora : public QWidget, private WindowComponents {
    Q_OBJECT
public:
    // Creates every component hidden, then opens the connection with its
    // built-in parameter list; a failure there leaves it closed, silently.
    explicit TfrmKelvora(WindowServices services, QWidget* parent = nullptr);
    ~TfrmKelvora() override;

    // Handlers: each takes the component that raised the event.
    void FormCreate(QObject* sender);
    void FormClose(QObject* sender, CloseAction& action);
    void LabelTab1Click(QObject* sender);
    void BitBtnCLOSEClick(QObject* sender);
    void cbLockClick(QObject* sender);
    void BitBtnGETClick(QObject* sender);
    void BitBtnSENDClick(QObject* sender);
    void BitBtnUPDATEClick(QObject* sender);
    void BitBtnRETRClick(QObject* sender);
    void BitBtnCONNECTClick(QObject* sender);
    void SQLConnKelvoraAfterConnect(QObject* sender);
    void SQLConnKelvoraAfterDisconnect(QObject* sender);

    void LoadSettings();
    void AddToLog(const std::string& text);

    // Unsent days: the log page's button and its lines leading back to GET Sales.
    void BitBtnUNSENTClick(QObject* sender);
    void ListBox_GETLogDblClick(QObject* sender);

    // The activity log as one text: each line followed by CR LF.
    std::string logText() const;
    const RegionalSettings& regional() const { return regional_; }
    cycle::SqlConnection& connection();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyRegionalSettings();
    void applyLock(bool locked);
    void clearLog();
    std::string fieldText(std::size_t settingsKey) const;
    // Runs a handler; a failure that escapes it reaches the unhandled-failure box.
    void runHandler(const std::function<void()>& handler);
    template <typename Widget, typename Signal>
    void wire(Widget* source, Signal signal, void (TfrmKelvora::*handler)(QObject*));

    WindowServices services_;
    RegionalSettings regional_;
    bool logEmpty_ = true;

    // The connection and the statements of the daily cycle.
    std::unique_ptr<cycle::DailyCycle> cycle_;
    std::unique_ptr<cycle::IBusyIndicator> busyPointer_;
    std::unique_ptr<FramePacer> pacer_;
    std::unique_ptr<ProfileFile> settingsFile_;
    // A close asked for while an operation runs, carried out when it ends.
    bool closePending_ = false;
};

// The program-wide reference to the one window.
extern TfrmKelvora* frmKelvora;

}  // namespace kelvora
