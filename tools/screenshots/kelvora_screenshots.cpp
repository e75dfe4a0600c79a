// Saves PNG pictures of the three pages after a "GET Sales" run, of a RETRV
// line's journal row in its view, and of the log page listing the unsent days, with the settings file of a given folder
// (normally the demo database's).
// Usage: kelvora-screenshots <folder holding Kelvora.ini> <output folder>

#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <clocale>
#include <cstdio>

#include "app/frm_Kelvora.h"
#include "app/message_boxes.h"
#include "core/clock.h"
#include "db/database_client.h"
#include "firebird/firebird_client.h"
#include "submit/browser_launcher.h"

using namespace kelvora;

namespace {

// Message boxes would stop an unattended run: print them instead.
class PrintedBoxes final : public IMessageBoxes {
public:
    void plainBox(const std::string& text) override { std::fprintf(stderr, "box: %s\n", text.c_str()); }
    void errorBox(const std::string& text) override { std::fprintf(stderr, "error box: %s\n", text.c_str()); }
    void unhandledFailureBox(const std::string& message) override {
        std::fprintf(stderr, "failure box: %s\n", unhandledFailureText(message).c_str());
    }
};

class NoBrowser final : public submit::IBrowserLauncher {
public:
    void open(const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <folder holding Kelvora.ini> <output folder>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");  // amounts never depend on the locale
    const QString settingsDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString outDir = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    QDir().mkpath(outDir);

    PrintedBoxes boxes;
    SystemClock clock;
    NoBrowser browser;
    WindowServices services;
    services.boxes = &boxes;
    services.clock = &clock;
    services.launcher = &browser;
    services.executablePath = (settingsDir + "/Kelvora").toStdString();
    services.client = firebird::makeFirebirdClient();
    services.readRegional = readRegionalSettings;

    // The window frees itself when it closes.
    QPointer<TfrmKelvora> window = new TfrmKelvora(std::move(services));
    window->FormCreate(window);
    window->show();

    int status = 0;
    QTimer::singleShot(300, window, [&] {
        window->findChild<QAbstractButton*>("BitBtnGET")->click();
        const char* links[] = {"LabelTab1", "LabelTab2", "LabelTab3"};
        const char* files[] = {"main-page.png", "settings-page.png", "log-page.png"};
        for (int i = 0; i < 3; ++i) {
            window->LabelTab1Click(window->findChild<QObject*>(links[i]));
            if (i == 2) {
                // The demo's journal holds the weeks before today; the picker starts at today.
                auto* from = window->findChild<QDateEdit*>("wwDBDateTimePicker2");
                from->setDate(from->date().addDays(-30));
                window->findChild<QAbstractButton*>("BitBtnRETR")->click();
            }
            QApplication::processEvents();
            if (!window->grab().save(outDir + "/" + files[i])) status = 1;
        }
        // A RETRV line's journal row in its view over the window, as the screen shows them.
        auto* list = window->findChild<QListWidget*>("ListBox_GETLog");
        if (list->count() > 0) {
            list->setCurrentRow(list->count() - 1);
            emit list->itemActivated(list->currentItem());
            QApplication::processEvents();
            QWidget* view = QApplication::activeModalWidget();
            if (!view) {
                status = 1;
            } else {
                const QRect area = window->frameGeometry().united(view->frameGeometry());
                const QPixmap shot = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
                if (!shot.save(outDir + "/journal-row.png")) status = 1;
                view->close();
                QApplication::processEvents();
            }
        } else {
            status = 1;
        }
        // The same range's unsent days: the demo leaves its last two days unsent.
        window->findChild<QAbstractButton*>("BitBtnUNSENT")->click();
        QApplication::processEvents();
        if (!window->grab().save(outDir + "/unsent-days.png")) status = 1;
        window->LabelTab1Click(window->findChild<QObject*>("LabelTab1"));
        window->close();
    });
    app.exec();
    delete window.data();
    return status;
}
