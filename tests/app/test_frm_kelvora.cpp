// The window: its state after start-up, navigation, the lock, the activity
// log, failures that escape a handler, and both roads to closing.

#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>
#include <algorithm>

#include "app/banner.h"
#include "app/kelvora_version.h"
#include "app/start_up.h"
#include "settings/submission_record.h"
#include "tests/support/window_fixture.h"

using namespace kelvora;
using kelvora::test::WindowFixture;

namespace {

// Exercises the main window through WindowFixture. The tests set or read the fixture's clock,
// recorded message boxes, URL launcher, settings path and client wrapper, and look up widgets by
// object name. start() gives a fully started window. create() followed by runFormCreate lets a
// failure be injected into start-up, and wrapClient replaces the database client before the window
// opens its connection. The checks cover the state after start-up, page switching through the link
// labels, the lock, how AddToLog splits entries into CR LF lines, how escaped failures reach the
// "unhandled" box, titles derived from paths, both ways of closing, and each page's tab order.
const char* const kParameterFields[] = {
    "edtDate", "edtCASH", "edtCreditCardVISA", "edtCreditCardMASTER", "edtCreditCardAMEX", "edtCreditCardOTHER",
    "edtOther"};
// The filter fields stay editable and yellow whatever the lock says, unlike the parameter fields
// above.
const char* const kFilterFields[] = {"FilterCASH",           "FilterCreditCardVISA",  "FilterCreditCardMASTER",
                                     "FilterCreditCardAMEX", "FilterCreditCardOTHER", "FilterOther"};
// The settings fields are only ever checked to be editable; the lock never touches them.
const char* const kSettingsFields[] = {"edtURL", "edtUser", "edtPassword", "edtSalesFile", "edtStore"};

// Each check compares the Base role: a widget's own palette against the application's Button or
// Base colour.
QColor base(const QWidget* w) { return w->palette().color(QPalette::Base); }
QColor buttonFace() { return QApplication::palette().color(QPalette::Button); }
QColor windowColour() { return QApplication::palette().color(QPalette::Base); }

}  // namespace

class TestFrmKelvora : public QObject {
    Q_OBJECT
private slots:
    void stateAfterStartUp();
    void pickerDatesAtStartUp_data();
    void pickerDatesAtStartUp();
    void bannerAndVersion();
    void navigation();
    void lockBothWays();
    void addToLog_data();
    void addToLog();
    void unhandledFailureText_data();
    void unhandledFailureText();
    void failureEscapingHandlerReachesBox();
    void failureEscapingStartUp_data();
    void failureEscapingStartUp();
    void builtInOpeningFailsAnyHow();
    void programTitle_data();
    void programTitle();
    void closeRoads_data();
    void closeRoads();
    void clicksAfterCloseTouchNothing();
    void tabOrder();
};

void TestFrmKelvora::stateAfterStartUp() {
    WindowFixture f;
    TfrmKelvora& w = f.start();
    QCOMPARE(w.windowTitle(), QStringLiteral("Kelvora - Non Active"));
    auto* pages = f.find<QTabWidget>("PageControl1");
    // The main page is current and the tab bar is hidden, so the link labels are the only way to
    // switch pages.
    QCOMPARE(pages->currentWidget(), f.find("TabSheetMain"));
    QVERIFY(!pages->tabBar()->isVisibleTo(&w));
    QCOMPARE(w.logText(), std::string());
    QCOMPARE(f.find<QListWidget>("ListBox_GETLog")->count(), 0);
    QVERIFY(!f.find<QPushButton>("BitBtnSEND")->isEnabled());
    QVERIFY(f.find<QPushButton>("BitBtnGET")->isEnabled());
    QVERIFY(!f.find<QCheckBox>("CheckBoxIGNORE")->isChecked());
    // The window starts locked, which is why every parameter field below is read-only with the
    // button-face background.
    QVERIFY(f.find<QCheckBox>("cbLock")->isChecked());
    for (const char* name : kParameterFields) {
        QVERIFY2(f.edit(name)->isReadOnly(), name);
        QCOMPARE(base(f.edit(name)), buttonFace());
    }
    // Picker 1 is one day before pickers 2 and 3, which matches the yesterday/today rule checked
    // in pickerDatesAtStartUp.
    QCOMPARE(f.find<DatePicker>("wwDBDateTimePicker1")->date(), QDate(2005, 5, 1));
    QCOMPARE(f.find<DatePicker>("wwDBDateTimePicker2")->date(), QDate(2005, 5, 2));
    QCOMPARE(f.find<DatePicker>("wwDBDateTimePicker3")->date(), QDate(2005, 5, 2));
    QCOMPARE(f.find<DatePicker>("wwDBDateTimePicker1")->displayFormat(), QStringLiteral("dd/MM/yyyy"));
    QVERIFY(f.boxes.shown.empty());
}

void TestFrmKelvora::pickerDatesAtStartUp_data() {
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("yesterday");
    // The rows cross a year end, a leap-year February and a common February, so "yesterday" cannot
    // come from simply subtracting one from the day.
    QTest::newRow("1 January") << QDate(2026, 1, 1) << QDate(2025, 12, 31);
    QTest::newRow("1 March, leap year") << QDate(2024, 3, 1) << QDate(2024, 2, 29);
    QTest::newRow("1 March") << QDate(2023, 3, 1) << QDate(2023, 2, 28);
}

void TestFrmKelvora::pickerDatesAtStartUp() {
    QFETCH(QDate, today);
    QFETCH(QDate, yesterday);
    WindowFixture f;
    // Only the date part matters here; the time is just past midnight.
    f.clock.time = {{today.year(), today.month(), today.day()}, 0, 0, 1};
    f.start();
    QCOMPARE(f.find<DatePicker>("wwDBDateTimePicker1")->date(), yesterday);
    QCOMPARE(f.find<DatePicker>("wwDBDateTimePicker3")->date(), today);
}

void TestFrmKelvora::bannerAndVersion() {
    WindowFixture f;
    TfrmKelvora& w = f.start();
    QCOMPARE(f.find<QLabel>("LabelVersion")->text(), QStringLiteral("v" KELVORA_VERSION));
    // This pins the version macro itself, so changing the version means changing this expectation
    // too.
    QCOMPARE(QStringLiteral(KELVORA_VERSION), QStringLiteral("10.1.2.0"));
    const QPixmap bitmap = bannerBitmap();
    QCOMPARE(bitmap.size(), QSize(518, 36));
    QCOMPARE(f.find<QLabel>("ImageBanner")->height(), kBannerHeight);
    const char* links[] = {"MainPage", "Settings", "GETLog"};
    for (int i = 0; i < 3; ++i) {
        auto* link = f.find<QLabel>(qPrintable(QStringLiteral("LabelTab%1").arg(i + 1)));
        QCOMPARE(link->text(), QString::fromLatin1(links[i]));
        QVERIFY(link->font().underline());
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        // Each link label must sit in the right half of the window.
        QVERIFY(link->x() >= w.width() / 2);
    }
}

void TestFrmKelvora::navigation() {
    WindowFixture f;
    TfrmKelvora& w = f.start();
    auto* pages = f.find<QTabWidget>("PageControl1");
    w.AddToLog("kept");
    f.edit("edtCASH")->setText("&cashSales=12.00");
    f.find<QCheckBox>("CheckBoxIGNORE")->setChecked(true);

    // Each link is clicked twice in a row to show that clicking the link of the page already shown
    // keeps that page.
    const struct {
        const char* link;
        const char* page;
    } steps[] = {{"LabelTab2", "TabSheetSettings"},
                 {"LabelTab2", "TabSheetSettings"},
                 {"LabelTab3", "TabSheetLog"},
                 {"LabelTab1", "TabSheetMain"},
                 {"LabelTab1", "TabSheetMain"}};
    for (const auto& step : steps) {
        w.LabelTab1Click(f.find(step.link));
        QCOMPARE(pages->currentWidget(), f.find(step.page));
    }
    // LabelTab1Click picks the page from the sender; a sender that is not one of the three links
    // leaves the current page alone.
    w.LabelTab1Click(f.find("BitBtnGET"));  // not a link: nothing happens
    QCOMPARE(pages->currentWidget(), f.find("TabSheetMain"));
    // Switching pages must leave the log, typed text and check boxes untouched; these values were
    // set before the loop.
    QCOMPARE(w.logText(), std::string("kept\r\n"));
    QCOMPARE(f.text("edtCASH"), std::string("&cashSales=12.00"));
    QVERIFY(f.find<QCheckBox>("CheckBoxIGNORE")->isChecked());
}

void TestFrmKelvora::lockBothWays() {
    WindowFixture f;
    f.start();
    auto* lock = f.find<QCheckBox>("cbLock");
    const QColor yellow(255, 255, 128);
    // cbLock starts checked, so the first click unlocks (false), the second locks again and the
    // third unlocks. The loop therefore ends unlocked, which the typing check below relies on.
    for (bool locked : {false, true, false}) {
        lock->click();  // as the operator does
        QCOMPARE(lock->isChecked(), locked);
        for (const char* name : kParameterFields) {
            QCOMPARE(f.edit(name)->isReadOnly(), locked);
            // Unlocked fields take the application's Base colour; locked ones take the Button
            // colour.
            QCOMPARE(base(f.edit(name)), locked ? buttonFace() : windowColour());
        }
        for (const char* name : kFilterFields) {
            QVERIFY(!f.edit(name)->isReadOnly());
            QCOMPARE(base(f.edit(name)), yellow);
        }
        for (const char* name : kSettingsFields) QVERIFY(!f.edit(name)->isReadOnly());
    }
    // With the lock off, what the operator types stays.
    QTest::keyClicks(f.edit("edtCASH"), "9");
    // The fixture text must end in the typed '9', showing the field accepted input after the last
    // unlock.
    QVERIFY(f.text("edtCASH").back() == '9');
}

void TestFrmKelvora::addToLog_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("expected");
    // AddToLog splits each entry at CR LF, a lone CR or a lone LF, and ends every piece with CR
    // LF. For example, "x\r\n" splits into "x" and "", which gives "x\r\n\r\n".
    QTest::newRow("empty text adds one empty line") << QStringList{""} << "\r\n";
    QTest::newRow("two CR LF pairs add three lines") << QStringList{"a\r\nb\r\nc"} << "a\r\nb\r\nc\r\n";
    QTest::newRow("entries in order") << QStringList{"> START", "", "< END"} << "> START\r\n\r\n< END\r\n";
    QTest::newRow("trailing CR LF is one more empty line") << QStringList{"x\r\n"} << "x\r\n\r\n";
    // The first entries of an empty log count like any other.
    QTest::newRow("two empty entries") << QStringList{"", ""} << "\r\n\r\n";
    QTest::newRow("three empty entries") << QStringList{"", "", ""} << "\r\n\r\n\r\n";
    QTest::newRow("empty entry, then x") << QStringList{"", "x"} << "\r\nx\r\n";
    QTest::newRow("entry beginning with CR LF") << QStringList{"\r\nb"} << "\r\nb\r\n";
    // A bare CR LF splits into two empty pieces, so it adds two lines, and twice adds four.
    QTest::newRow("CR LF alone") << QStringList{"\r\n"} << "\r\n\r\n";
    QTest::newRow("CR LF alone twice") << QStringList{"\r\n", "\r\n"} << "\r\n\r\n\r\n\r\n";
    QTest::newRow("empty entry between lines") << QStringList{"x", "", "y"} << "x\r\n\r\ny\r\n";
    QTest::newRow("lone CR and lone LF start lines") << QStringList{"a\rb\nc"} << "a\r\nb\r\nc\r\n";
    // With no entry the log stays empty; nothing is written at start-up.
    QTest::newRow("no entry") << QStringList{} << "";
}

void TestFrmKelvora::addToLog() {
    QFETCH(QStringList, entries);
    QFETCH(QString, expected);
    WindowFixture f;
    TfrmKelvora& w = f.start();
    for (const QString& e : entries) w.AddToLog(e.toStdString());
    QCOMPARE(QString::fromStdString(w.logText()), expected);
}

void TestFrmKelvora::unhandledFailureText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // A full stop is added only when the last character sorts after '.': "/" (after) gets one,
    // while ".", "!" and "-" do not. Empty text stays empty.
    QTest::newRow("letter") << "Unable to write to /x/Kelvora.ini"
                            << "Unable to write to /x/Kelvora.ini.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("sorts before full stop") << "Done!"
                                            << "Done!";
    QTest::newRow("hyphen") << "a-"
                            << "a-";
    QTest::newRow("slash sorts after") << "a/"
                                       << "a/.";
    QTest::newRow("empty") << ""
                           << "";
}

void TestFrmKelvora::unhandledFailureText() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(kelvora::unhandledFailureText(message.toStdString())), shown);
}

void TestFrmKelvora::failureEscapingHandlerReachesBox() {
    // A refused settings write escapes UPDATE's handler and reaches the box;
    // the window goes on answering.
    WindowFixture f;
    f.start();
    // An existing settings file is made read-only for everyone, so the write done by UPDATE fails.
    QVERIFY(QFile(QString::fromStdString(f.iniPath())).open(QIODevice::WriteOnly));
    QFile::setPermissions(QString::fromStdString(f.iniPath()), QFileDevice::ReadOwner | QFileDevice::ReadOther);
    f.click("BitBtnUPDATE");
    // The box kind is "unhandled", and the text gets the full stop from unhandledFailureText.
    QCOMPARE(f.boxes.shown, (std::vector<test::ShownBox>{{"unhandled", "Unable to write to " + f.iniPath() + "."}}));
    f.click("cbLock");
    // The lock still responds after the box, so the failure did not leave the window stuck.
    QVERIFY(!f.edit("edtCASH")->isReadOnly());
}

namespace {
// It derives from nothing, so handlers catching std::exception cannot catch it.
struct NotAStdException {};

// A client that refuses to open with a failure that is no std::exception.
class OddlyFailingClient final : public db::IDatabaseClient {
public:
    // Every call that could open or query the database throws this non-standard type; the other
    // members report a closed, empty state.
    void open(const db::OpenParams&) override { throw NotAStdException{}; }
    bool isOpen() const override { return false; }
    std::string engineVersion() const override { return {}; }
    int databaseDialect() const override { return 0; }
    int statementDialect() const override { return 0; }
    std::unique_ptr<db::IResultRows> openQuery(const std::string&) override { throw NotAStdException{}; }
    std::unique_ptr<db::IResultRows> openReadOnlyQuery(const std::string&) override { throw NotAStdException{}; }
    void execute(const std::string&, const std::vector<db::ParamValue>&) override { throw NotAStdException{}; }
    std::vector<db::PreparedColumn> prepareOnly(const std::string&) override { throw NotAStdException{}; }
    void close() noexcept override {}
};
}  // namespace

void TestFrmKelvora::failureEscapingStartUp_data() {
    QTest::addColumn<bool>("standard");
    QTest::addColumn<QString>("shown");
    // A std::exception's message goes through the full-stop rule ("Clock stopped" becomes "Clock
    // stopped."). Any other thrown type gets a fixed text.
    QTest::newRow("std::exception") << true << "Clock stopped.";
    QTest::newRow("any other failure") << false << "Unknown failure.";
}

void TestFrmKelvora::failureEscapingStartUp() {
    QFETCH(bool, standard);
    QFETCH(QString, shown);
    WindowFixture f;
    // The clock's failure hook throws while start-up reads the time, before the remaining start-up
    // steps run.
    f.clock.failure = [standard] {
        if (standard) throw std::runtime_error("Clock stopped");
        throw NotAStdException{};
    };
    // create() builds the window without running start-up, so runFormCreate can be called here
    // with the fixture's boxes and its failure recorded.
    TfrmKelvora& w = f.create();
    runFormCreate(w, f.boxes);
    QCOMPARE(f.boxes.shown, (std::vector<test::ShownBox>{{"unhandled", shown.toStdString()}}));
    // The steps after the failure are skipped; the window opens and answers.
    f.clock.failure = nullptr;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    f.click("cbLock");
    QVERIFY(!f.edit("edtCASH")->isReadOnly());
}

void TestFrmKelvora::builtInOpeningFailsAnyHow() {
    // Whatever the built-in opening fails with, the window is built with the
    // connection closed, silently.
    WindowFixture f;
    // The real client is dropped and replaced, so the window's own opening meets a non-std
    // failure.
    f.wrapClient = [](std::unique_ptr<db::IDatabaseClient>) { return std::make_unique<OddlyFailingClient>(); };
    TfrmKelvora& w = f.create();
    QCOMPARE(w.windowTitle(), QStringLiteral("Kelvora - Non Active"));
    QVERIFY(!w.connection().connected());
    // No box is shown and the title reports inactive, so this failure is swallowed without telling
    // the operator.
    QVERIFY(f.boxes.shown.empty());
}

void TestFrmKelvora::programTitle_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("exe") << "C:/Kelvora/Kelvora.exe"
                         << "Kelvora";
    // The title is the file name up to its first dot. "KELVORA" comes out as "Kelvora", and "kel"
    // keeps its case. A dot in a folder name such as "/a.b/" does not count.
    QTest::newRow("plain") << "/opt/kelvora/Kelvora"
                           << "Kelvora";
    QTest::newRow("upper") << "/opt/KELVORA.bin"
                           << "Kelvora";
    QTest::newRow("first dot") << "/a.b/kel.vora.exe"
                               << "kel";
}

void TestFrmKelvora::programTitle() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(QString::fromStdString(programTitleFor(path.toStdString())), title);
}

void TestFrmKelvora::closeRoads_data() {
    QTest::addColumn<bool>("byButton");
    QTest::newRow("Close button") << true;
    QTest::newRow("close box") << false;
}

void TestFrmKelvora::closeRoads() {
    QFETCH(bool, byButton);
    WindowFixture f;
    TfrmKelvora& w = f.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The global frmKelvora must point at this window so the test can see it reset to null once
    // closing is done.
    frmKelvora = &w;
    // Closing the main window ends the event loop with exit code 0.
    QTimer::singleShot(0, &w, [&] {
        if (byButton)
            f.click("BitBtnCLOSE");
        else
            w.close();
    });
    QTimer safety;
    safety.setSingleShot(true);
    // If closing fails to end the loop, the safety timer exits it with 99 after ten seconds, which
    // fails the comparison instead of hanging.
    connect(&safety, &QTimer::timeout, qApp, [] { qApp->exit(99); });
    safety.start(10000);
    QCOMPARE(qApp->exec(), 0);
    QVERIFY(frmKelvora == nullptr);
    // The window is deleted later rather than at once, so this is polled.
    QTRY_VERIFY(f.window.isNull());  // freed on the way out
}

void TestFrmKelvora::clicksAfterCloseTouchNothing() {
    // Clicks that arrive after closing released the settings file but before
    // the window is deleted (queued, or programmatic) do nothing.
    WindowFixture f;
    TfrmKelvora& w = f.start();
    w.show();
    // SEND starts disabled; enabling it lets its click reach the handler, so it is tested too.
    f.find<QPushButton>("BitBtnSEND")->setEnabled(true);
    QVERIFY(w.close());
    // close() has returned, but the window object still exists until deferred deletion runs; the
    // clicks below land in this window.
    QVERIFY(!f.window.isNull());  // deleted later
    for (const char* name :
         {"BitBtnUPDATE", "BitBtnGET", "BitBtnSEND", "BitBtnRETR", "BitBtnCONNECT", "cbLock", "BitBtnCLOSE"})
        f.click(name);
    for (const char* link : {"LabelTab2", "LabelTab3"}) QTest::mouseClick(f.find(link), Qt::LeftButton);
    // Handlers called directly, as other code of the window might.
    w.BitBtnUPDATEClick(&w);
    w.BitBtnCONNECTClick(&w);
    w.BitBtnGETClick(&w);
    w.LoadSettings();
    // Each check shows nothing happened: no box, no URL opened, no settings file written, no
    // connection and an empty log.
    QVERIFY(f.boxes.shown.empty());
    QVERIFY(f.launcher.urls.empty());
    QVERIFY(!QFile::exists(QString::fromStdString(f.iniPath())));
    QVERIFY(!w.connection().connected());
    QCOMPARE(w.logText(), std::string());
    QTRY_VERIFY(f.window.isNull());
}

void TestFrmKelvora::tabOrder() {
    WindowFixture f;
    f.start();
    const auto& pages = test::kPageTabOrder;
    // Walk the focus chain from each page's first control; internal children
    // of compound controls (a date picker's line edit) are passed over.
    for (const auto& order : pages) {
        QStringList seen;
        QWidget* w = f.find(order.front());
        // The focus chain is circular, so 200 steps bound the walk. Names outside the page's list,
        // and repeats, are skipped.
        for (int steps = 0; steps < 200 && seen.size() < int(order.size()); ++steps, w = w->nextInFocusChain()) {
            const QString name = w->objectName();
            if (std::find(order.begin(), order.end(), name.toStdString()) != order.end() && !seen.contains(name))
                seen << name;
        }
        QStringList expected;
        for (const char* n : order) expected << QString::fromLatin1(n);
        // The names must be met in the same order as kPageTabOrder lists them, each exactly once.
        QCOMPARE(seen, expected);
    }
}

QTEST_MAIN(TestFrmKelvora)
#include "test_frm_kelvora.moc"
