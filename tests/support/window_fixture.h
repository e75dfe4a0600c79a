#pragma once
// A window built with recording seams: message boxes, clock, browser start.
// The database client is the real Firebird one.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/date_picker.h"
#include "app/frm_Kelvora.h"
#include "app/message_boxes.h"
#include "core/clock.h"
#include "db/database_client.h"
#include "firebird/firebird_client.h"
#include "sql/sql_connection.h"
#include "submit/browser_launcher.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/recording_launcher.h"

namespace kelvora::test {

struct ShownBox {
    std::string kind;  // "plain", "error", "unhandled"
    std::string text;  // as the operator reads it
    bool operator==(const ShownBox&) const = default;
};

class RecordingBoxes final : public IMessageBoxes {
public:
    std::vector<ShownBox> shown;
    std::function<void()> whileShown;  // runs while a box is "open"
    void plainBox(const std::string& text) override { record("plain", text); }
    void errorBox(const std::string& text) override { record("error", text); }
    void unhandledFailureBox(const std::string& message) override {
        record("unhandled", unhandledFailureText(message));
    }

private:
    void record(const char* kind, const std::string& text) {
        shown.push_back({kind, text});
        if (whileShown) whileShown();
    }
};

// A location no server or file answers to, so the built-in opening fails fast.
inline std::vector<std::string> unreachableBuiltInList() {
    auto list = sql::builtInParameterList();
    for (auto& line : list)
        if (line.rfind("Database=", 0) == 0) line = "Database=/nonexistent/kelvora-test.fdb";
    return list;
}

// The controls of each page in their tab order, as the operator reaches them.
inline const std::vector<std::vector<const char*>> kPageTabOrder = {
    {"wwDBDateTimePicker1", "BitBtnGET", "edtDate", "edtCASH", "edtCreditCardVISA", "edtCreditCardMASTER",
     "edtCreditCardAMEX", "edtCreditCardOTHER", "edtOther", "BitBtnSEND", "BitBtnCLOSE", "Memo_Log", "CheckBoxIGNORE"},
    {"edtURL", "edtUser", "edtPassword", "edtSalesFile", "edtStore", "BitBtnUPDATE", "FilterCASH",
     "FilterCreditCardVISA", "FilterCreditCardMASTER", "FilterCreditCardAMEX", "FilterCreditCardOTHER", "FilterOther",
     "cbLock"},
    {"wwDBDateTimePicker2", "wwDBDateTimePicker3", "BitBtnRETR", "ListBox_GETLog", "BitBtnUNSENT"}};

class WindowFixture {
public:
    RecordingBoxes boxes;
    FixedClock clock;
    RecordingLauncher launcher;
    QTemporaryDir dir;
    // The window frees itself when closed, as the program's does.
    QPointer<TfrmKelvora> window;
    ~WindowFixture() { delete window.data(); }
    std::vector<std::string> builtInList = unreachableBuiltInList();
    RegionalSettings regional = RegionalSettings::englishUnitedStates();
    std::function<qint64()> frameClockMs;  // empty: the window's own clock
    // Wraps the real client (to watch its statements); empty: the client as is.
    std::function<std::unique_ptr<db::IDatabaseClient>(std::unique_ptr<db::IDatabaseClient>)> wrapClient;

    std::string folder;  // of the executable and its settings; empty: the temporary folder

    std::string exePath() const { return (folder.empty() ? dir.path().toStdString() : folder) + "/Kelvora"; }
    std::string iniPath() const { return (folder.empty() ? dir.path().toStdString() : folder) + "/Kelvora.ini"; }

    // Builds the window (the built-in opening included) without start-up.
    TfrmKelvora& create() {
        WindowServices s;
        s.boxes = &boxes;
        s.clock = &clock;
        s.launcher = &launcher;
        s.executablePath = exePath();
        s.client = firebird::makeFirebirdClient();
        if (wrapClient) s.client = wrapClient(std::move(s.client));
        s.builtInParameterList = builtInList;
        s.readRegional = [this] { return regional; };
        s.frameClockMs = frameClockMs;
        delete window.data();
        window = new TfrmKelvora(std::move(s));
        return *window;
    }
    // Builds the window and runs start-up, as the program does before showing it.
    TfrmKelvora& start() {
        create();
        window->FormCreate(window);
        return *window;
    }

    // Settings naming `database` and store "0000", start-up, then the window
    // shown and active. False when the window does not become active.
    bool startShown(const std::string& database) {
        QFile ini(QString::fromStdString(iniPath()));
        if (!ini.open(QIODevice::WriteOnly)) return false;
        ini.write(("[General]\nFDB_SALES_FILE=" + database + "\nDEFAULT_STORE=0000\n").c_str());
        ini.close();
        start();
        window->show();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    }

    template <typename T = QWidget>
    T* find(const char* name) const {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        if (!w) qFatal("no component %s", name);
        return w;
    }
    QLineEdit* edit(const char* name) const { return find<QLineEdit>(name); }
    std::string text(const char* name) const { return edit(name)->text().toStdString(); }
    void click(const char* name) const { find<QAbstractButton>(name)->click(); }
};

}  // namespace kelvora::test
