// The program entry: create the window, run start-up, show it, run the event
// loop until it closes, and end with exit code 0.

#include <QPointer>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/frm_Kelvora.h"
#include "app/kelvora_application.h"
#include "app/kelvora_version.h"
#include "app/message_boxes.h"
#include "app/shutdown_signals.h"
#include "app/start_up.h"
#include "core/clock.h"
#include "cycle/connection.h"
#include "diagnostics/log_categories.h"
#include "diagnostics/log_writer.h"
#include "submit/browser_launcher.h"

using namespace kelvora;

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);  // a standard error nobody reads fails its writes, never ends us
    blockShutdownSignals();
    diagnostics::installLogWriter(diagnostics::defaultLogFilePath());
    KelvoraApplication app(argc, argv);
    // Qt has set the user's locale; numbers inside the process stay in the
    // "C" format so that conversions of amounts never depend on it. The
    // regional settings are read through a locale object of their own.
    std::setlocale(LC_NUMERIC, "C");
    const std::string exePath = QCoreApplication::applicationFilePath().toStdString();
    qCInfo(diagnostics::lcApp, "Kelvora %s started: %s", KELVORA_VERSION, exePath.c_str());
    // Before the first use of the database client, which reads it once.
    const bool ownLockFolder = cycle::useEngineLockFolder(exePath);
    if (ownLockFolder)
        qCInfo(diagnostics::lcApp, "embedded engine's lock folder: %s", std::getenv(cycle::kEngineLockVariable));
    QtMessageBoxes boxes(programTitleFor(exePath));
    app.setMessageBoxes(&boxes);
    SystemClock clock;
    // The browser has no business with our engine's lock folder.
    submit::XdgOpenLauncher launcher(ownLockFolder ? std::vector<std::string>{cycle::kEngineLockVariable}
                                                   : std::vector<std::string>{});

    WindowServices services;
    services.boxes = &boxes;
    services.clock = &clock;
    services.launcher = &launcher;
    services.executablePath = exePath;
    services.client = cycle::makeDatabaseClient();
    services.readRegional = readRegionalSettings;

    QPointer<TfrmKelvora> window = new TfrmKelvora(std::move(services));
    frmKelvora = window;
    runFormCreate(*window, boxes);
    watchShutdownSignals(window, [window] {
        if (window) window->close();
    });
    window->show();
    app.exec();
    delete window.data();
    // The browser may still be starting: its page goes once it has been read.
    launcher.removePages();
    qCInfo(diagnostics::lcApp, "Kelvora ended");
    return 0;
}
