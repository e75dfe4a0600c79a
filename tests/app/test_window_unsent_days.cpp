// "Unsent days" through the shown window against a real embedded database:
// the listing, a line leading back to GET Sales and SEND by double-click or
// Enter, RETRV lines that lead only to their journal row, the failure box, the guard, and what
// the keyboard and a screen reader reach.

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QTabWidget>
#include <QtTest>

#include "tests/support/sales_test_db.h"
#include "tests/support/window_fixture.h"

using namespace kelvora;
using kelvora::test::WindowFixture;

namespace {

db::Timestamp day(int d) { return {{2005, 5, d}, 0, 0, 0, 0}; }

const QStringList kUnsentLines{"0000      02-May-2005 > Not sent, 2 payments",
                               "0000      03-May-2005 > Not sent, 1 payment"};

}  // namespace

class TestWindowUnsentDays : public QObject {
    Q_OBJECT
private slots:
    void init();
    void doubleClickLeadsToGetSalesAndSend();
    void enterOnLine_data();
    void enterOnLine();
    void retrvLinesLeadNowhere();
    void failedStatement();
    void clicksDuringListingAreIgnored();
    void placeAndScreenReader();

private:
    // Started on the database, shown, active, on the log page over May.
    void startWindow(WindowFixture& f, const std::string& database);
    QListWidget* list(WindowFixture& f) { return f.find<QListWidget>("ListBox_GETLog"); }
    QWidget* currentPage(WindowFixture& f) { return f.find<QTabWidget>("PageControl1")->currentWidget(); }
    std::unique_ptr<QTemporaryDir> dir_;
    test::TestDatabase db_;
};

void TestWindowUnsentDays::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    db_ = test::createTestDatabase((dir_->path() + "/SALES.FDB").toStdString());
    test::insertPayments(db_, {{"1000.00", day(1), "0000", "NS", "CASH"},
                               {"234.50", day(1), "0000", "NS", "CASH"},
                               {"10.00", day(2), "0000", "NS", "CASH"},
                               {"20.00", day(2), "0000", "NS", "VISA"},
                               {"7.00", day(3), "0000", "NS", "CASH"},
                               {"5.00", day(3), "0000", "VD", "CASH"},
                               {"50.00", day(3), "0001", "NS", "CASH"}});
    test::insertJournalRow(db_, {"0000", day(1), "T", "> START SEND 02/05/2005 09:05:07 AM\r\n"});
}

void TestWindowUnsentDays::startWindow(WindowFixture& f, const std::string& database) {
    QVERIFY(f.startShown(database));
    f.window->LabelTab1Click(f.find("LabelTab3"));
    f.find<DatePicker>("wwDBDateTimePicker2")->setDate(QDate(2005, 5, 1));
    f.find<DatePicker>("wwDBDateTimePicker3")->setDate(QDate(2005, 5, 31));
}

void TestWindowUnsentDays::doubleClickLeadsToGetSalesAndSend() {
    WindowFixture f;
    startWindow(f, db_.location);
    f.click("BitBtnUNSENT");
    QVERIFY(f.boxes.shown.empty());
    QCOMPARE(list(f)->count(), 2);
    QCOMPARE(list(f)->item(0)->text() + "|" + list(f)->item(1)->text(), kUnsentLines.join('|'));

    QListWidget* l = list(f);
    const QPoint second = l->visualItemRect(l->item(1)).center();
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, second);  // a double-click's first press
    QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(f.find<DatePicker>("wwDBDateTimePicker1")->date(), QDate(2005, 5, 3));
    QCOMPARE(currentPage(f), f.find("TabSheetMain"));
    QCOMPARE(QApplication::focusWidget(), f.find("BitBtnGET"));

    // The operator goes on as on any day: GET Sales sums that day, SEND journals it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(f.boxes.shown.empty());
    QCOMPARE(f.text("edtDate"), std::string("&transactionDateTime=3-May-2005"));
    QCOMPARE(f.text("edtCASH"), std::string("&cashSales=7.00"));
    QCOMPARE(f.text("edtCreditCardVISA"), std::string("&creditCardVisa=0.00"));
    f.click("BitBtnSEND");
    QCOMPARE(f.launcher.urls.size(), std::size_t(1));
    const auto rows = test::readJournalRows(db_);
    QCOMPARE(rows.size(), std::size_t(2));
    QCOMPARE(rows[1].date, day(3));

    // Sent now: listed no more.
    f.window->LabelTab1Click(f.find("LabelTab3"));
    f.click("BitBtnUNSENT");
    QCOMPARE(list(f)->count(), 1);
    QCOMPARE(list(f)->item(0)->text(), kUnsentLines[0]);
}

void TestWindowUnsentDays::enterOnLine_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
}

void TestWindowUnsentDays::enterOnLine() {
    QFETCH(int, key);
    WindowFixture f;
    startWindow(f, db_.location);
    // Keyboard only: Tab to the button, press it, back to the list, down one line, Enter.
    QWidget* button = f.find("BitBtnUNSENT");
    f.find("wwDBDateTimePicker2")->setFocus(Qt::TabFocusReason);  // where the page's link leaves it
    for (int i = 0; i < 20 && QApplication::focusWidget() != button; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button);
    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(list(f)->count(), 2);
    QTest::keyClick(button, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), list(f));
    QTest::keyClick(list(f), Qt::Key_Home);
    QTest::keyClick(list(f), Qt::Key_Down);
    QCOMPARE(list(f)->currentRow(), 1);
    QTest::keyClick(list(f), Qt::Key(key));
    QCOMPARE(f.find<DatePicker>("wwDBDateTimePicker1")->date(), QDate(2005, 5, 3));
    QCOMPARE(currentPage(f), f.find("TabSheetMain"));
    QCOMPARE(QApplication::focusWidget(), f.find("BitBtnGET"));
}

void TestWindowUnsentDays::retrvLinesLeadNowhere() {
    WindowFixture f;
    startWindow(f, db_.location);
    f.click("BitBtnUNSENT");  // days first, so RETRV must drop them
    f.click("BitBtnRETR");
    QCOMPARE(list(f)->count(), 1);
    QListWidget* l = list(f);
    l->setFocus();
    l->setCurrentRow(0);
    // A RETRV line shows its journal row and leads nowhere else.
    const auto closeRowView = [&] {
        QWidget* view = QApplication::activeModalWidget();
        QVERIFY(view && view->objectName() == QStringLiteral("JournalRowView"));
        view->close();
        QTRY_VERIFY(!QApplication::activeModalWidget());
    };
    const QPoint first = l->visualItemRect(l->item(0)).center();
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, first);
    closeRowView();
    QTest::keyClick(l, Qt::Key_Return);
    closeRowView();
    QCOMPARE(currentPage(f), f.find("TabSheetLog"));
    QCOMPARE(f.find<DatePicker>("wwDBDateTimePicker1")->date(), QDate(2005, 5, 1));  // yesterday, as start-up set it
    QCOMPARE(f.window->focusWidget(), l);
}

void TestWindowUnsentDays::failedStatement() {
    test::runSql(db_, "DROP TABLE POS_PAYMENT");
    WindowFixture f;
    startWindow(f, db_.location);
    f.click("BitBtnRETR");
    QCOMPARE(list(f)->count(), 1);
    f.click("BitBtnUNSENT");
    QCOMPARE(f.boxes.shown, (std::vector<test::ShownBox>{{"plain", "Unsent days ERROR"}}));
    QCOMPARE(list(f)->count(), 0);

    // No database at all: the same box.
    WindowFixture g;
    startWindow(g, (dir_->path() + "/missing.fdb").toStdString());
    g.boxes.shown.clear();  // start-up's connection error
    g.click("BitBtnUNSENT");
    QCOMPARE(g.boxes.shown, (std::vector<test::ShownBox>{{"plain", "Unsent days ERROR"}}));
}

void TestWindowUnsentDays::clicksDuringListingAreIgnored() {
    WindowFixture f;
    startWindow(f, db_.location);
    // Waiting clicks reach the window through the events handled after each row.
    for (const char* button : {"BitBtnGET", "BitBtnUPDATE", "BitBtnRETR", "BitBtnUNSENT"})
        QMetaObject::invokeMethod(f.find<QPushButton>(button), &QPushButton::click, Qt::QueuedConnection);
    f.click("BitBtnUNSENT");
    QVERIFY(f.window->logText().empty());  // no GET Sales ran
    QVERIFY(f.boxes.shown.empty());        // no UPDATE ran
    QCOMPARE(list(f)->count(), 2);
    QCOMPARE(list(f)->item(0)->text(), kUnsentLines[0]);

    // And the other way round: the listing waits for no running GET Sales.
    f.click("BitBtnRETR");
    QMetaObject::invokeMethod(f.find<QPushButton>("BitBtnUNSENT"), &QPushButton::click, Qt::QueuedConnection);
    f.click("BitBtnGET");
    QCOMPARE(list(f)->count(), 1);
    QVERIFY(list(f)->item(0)->text().contains("START SEND"));
}

void TestWindowUnsentDays::placeAndScreenReader() {
    WindowFixture f;
    startWindow(f, db_.location);
    // In the band, beside RETRV, the same height as RETRV.
    QWidget* button = f.find("BitBtnUNSENT");
    QWidget* retrv = f.find("BitBtnRETR");
    const QRect band = f.find("PanelLogRange")->geometry();
    QVERIFY(band.contains(button->geometry()));
    QVERIFY(button->geometry().right() < retrv->geometry().left());
    QCOMPARE(button->geometry().top(), retrv->geometry().top());
    QVERIFY(!button->geometry().intersects(f.find("wwDBDateTimePicker2")->geometry()));

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
    QCOMPARE(iface->role(), QAccessible::Button);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Unsent days"));
    QVERIFY(iface->actionInterface());
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(list(f)->count(), 2);

    // Each line is read out as its text.
    QAccessibleInterface* listIface = QAccessible::queryAccessibleInterface(list(f));
    QStringList read;
    for (int i = 0; i < listIface->childCount(); ++i) {
        QAccessibleInterface* item = listIface->child(i);
        if (item && item->role() == QAccessible::ListItem) read << item->text(QAccessible::Name);
    }
    QCOMPARE(read, kUnsentLines);
}

QTEST_MAIN(TestWindowUnsentDays)
#include "test_window_unsent_days.moc"
