// A RETRV line's journal row in its read-only view, and lines copied from
// the log page's list, through the shown window against a real embedded
// database: mouse and keyboard, the row behind that very line, rows gone,
// failures, the guard, and what a screen reader reaches.

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QTabWidget>
#include <QtTest>

#include "app/journal_row_view.h"
#include "tests/support/sales_test_db.h"
#include "tests/support/window_fixture.h"

using namespace kelvora;
using kelvora::test::WindowFixture;

namespace {

// Midnight on the given day of May 2005.
db::Timestamp day(int d) { return {{2005, 5, d}, 0, 0, 0, 0}; }

// Lines end in CR LF, the last one too; the view shows them with LF and no break at the end.
const std::string kMemoA =
    "> START SEND 02/05/2005 09:05:07 AM\r\n> Transaction Date 1-May-2005\r\n>&cashSales=1.00\r\n";
// Markup is text like any other.
const std::string kMemoB =
    "> START SEND 02/05/2005 11:40:00 AM\r\n> <b>Transaction</b> Date &amp; 1-May-2005\r\n>&cashSales=2.00\r\n";
// No START line and no break: its listed line has nothing after "> ".
const std::string kOneLine = "one line without breaks";
// A START line followed by 1 << 20 = 1,048,576 x's, to check that a large memo reaches the view
// whole.
const std::string kBig = "> START SEND 05/05/2005 08:00:00 AM\r\n" + std::string(1 << 20, 'x');

// The lines RETRV lists over May, in date order; the two of 1 May in either order.
const QString kLineA = "0000      01-May-2005 >  START SEND 02/05/2005 09:05:07 AM";
const QString kLineB = "0000      01-May-2005 >  START SEND 02/05/2005 11:40:00 AM";
const QString kLineOne = "0000      02-May-2005 > ";
// The row with no memo at all is listed like the one-line row.
const QString kLineNull = "0000      03-May-2005 > ";
const QString kLineBig = "0000      04-May-2005 >  START SEND 05/05/2005 08:00:00 AM";

// What the view of one listed line's row should show: its caption and its text.
struct Expected {
    QString caption;
    QString text;  // as the view shows it
};

// Maps a listed line to its expected view; any line not matched above falls through to the 4 May
// row. The text is the memo with CR LF turned to LF and the final break dropped, so kMemoA's
// "...=1.00\r\n" ends as "...=1.00".
Expected expectedFor(const QString& line) {
    if (line == kLineA)
        return {"Store 0000, 01-May-2005",
                "> START SEND 02/05/2005 09:05:07 AM\n> Transaction Date "
                "1-May-2005\n>&cashSales=1.00"};
    if (line == kLineB)
        return {"Store 0000, 01-May-2005",
                "> START SEND 02/05/2005 11:40:00 AM\n> <b>Transaction</b> Date &amp; 1-May-2005\n>&cashSales=2.00"};
    if (line == kLineOne) return {"Store 0000, 02-May-2005", QString::fromStdString(kOneLine)};
    // A null memo shows as empty text.
    if (line == kLineNull) return {"Store 0000, 03-May-2005", ""};
    return {"Store 0000, 04-May-2005", "> START SEND 05/05/2005 08:00:00 AM\n" + QString(1 << 20, 'x')};
}

// The active modal widget as a journal row view; null when no modal widget is up or it is of
// another type.
JournalRowDialog* openView() { return qobject_cast<JournalRowDialog*>(QApplication::activeModalWidget()); }

}  // namespace

class TestWindowJournalRow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void everyLineShowsItsRow_data();
    void everyLineShowsItsRow();
    void viewCloses_data();
    void viewCloses();
    void viewTextIsSelectableNotEditable();
    void rowGoneOrFailed_data();
    void rowGoneOrFailed();
    void doubleClickDuringListingIsIgnored();
    void copySelectedLines();
    void oneLineActsAmongSelected();

private:
    // Started on the database, shown, on the log page over May; RETRV run.
    void startWindow(WindowFixture& f);
    QListWidget* list(WindowFixture& f) { return f.find<QListWidget>("ListBox_GETLog"); }
    // Esc closes the view; the window is the active one again, as the
    // window manager makes it (the offscreen platform leaves none active).
    void closeView(WindowFixture& f) {
        QTest::keyClick(openView()->memoText(), Qt::Key_Escape);
        QTRY_VERIFY(!openView());
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window));
    }
    // The first click also makes that line current and selected before the double-click.
    void doubleClick(QListWidget* l, int row) {
        const QPoint at = l->visualItemRect(l->item(row)).center();
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at);  // a double-click's first press
        QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, at);
    }
    // Recreated by init before each test, so rows read or changed by one test do not reach the
    // next.
    std::unique_ptr<QTemporaryDir> dir_;
    test::TestDatabase db_;
};

void TestWindowJournalRow::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    db_ = test::createTestDatabase((dir_->path() + "/SALES.FDB").toStdString());
    // Two rows share store 0000 and 1 May, so the row found for a line must be told apart by more
    // than store and day.
    test::insertJournalRow(db_, {"0000", day(1), "T", kMemoA});
    test::insertJournalRow(db_, {"0000", day(1), "T", kMemoB});
    test::insertJournalRow(db_, {"0000", day(2), "T", kOneLine});
    // A row whose memo is null.
    test::insertJournalRow(db_, {"0000", day(3), "T", std::nullopt});
    test::insertJournalRow(db_, {"0000", day(4), "T", kBig});
}

void TestWindowJournalRow::startWindow(WindowFixture& f) {
    QVERIFY(f.startShown(db_.location));
    f.window->LabelTab1Click(f.find("LabelTab3"));
    f.find<DatePicker>("wwDBDateTimePicker2")->setDate(QDate(2005, 5, 1));
    f.find<DatePicker>("wwDBDateTimePicker3")->setDate(QDate(2005, 5, 31));
    // RETRV over 1 to 31 May must list all five rows without any box.
    f.click("BitBtnRETR");
    QCOMPARE(list(f)->count(), 5);
    QVERIFY(f.boxes.shown.empty());
}

void TestWindowJournalRow::everyLineShowsItsRow_data() {
    QTest::addColumn<bool>("keyboard");
    QTest::newRow("double-click") << false;
    QTest::newRow("Enter") << true;
}

void TestWindowJournalRow::everyLineShowsItsRow() {
    QFETCH(bool, keyboard);
    WindowFixture f;
    startWindow(f);
    QListWidget* l = list(f);
    QStringList lines;
    for (int i = 0; i < l->count(); ++i) lines << l->item(i)->text();
    // The two 1 May lines may come in either order, so only their set is compared; the rest follow
    // in date order.
    QCOMPARE(QSet<QString>(lines.begin(), lines.begin() + 2), (QSet<QString>{kLineA, kLineB}));
    QCOMPARE(lines.mid(2), (QStringList{kLineOne, kLineNull, kLineBig}));

    if (keyboard) {
        // Keyboard mode starts from the first line; each later line is reached by Down and opened
        // by Return.
        l->setFocus(Qt::TabFocusReason);
        QTest::keyClick(l, Qt::Key_Home);
    }
    for (int i = 0; i < l->count(); ++i) {
        if (keyboard) {
            if (i > 0) QTest::keyClick(l, Qt::Key_Down);
            QTest::keyClick(l, Qt::Key_Return);
        } else {
            doubleClick(l, i);
        }
        JournalRowDialog* view = openView();
        QVERIFY2(view, qPrintable(lines[i]));
        const Expected expected = expectedFor(lines[i]);
        QCOMPARE(view->windowTitle(), expected.caption);
        QCOMPARE(view->memoText()->toPlainText(), expected.text);
        // The view blocks only its parent window and puts focus on its memo.
        QCOMPARE(view->windowModality(), Qt::WindowModal);
        QCOMPARE(QApplication::focusWidget(), view->memoText());
        closeView(f);
        QTRY_VERIFY(!f.window->findChild<JournalRowDialog*>());  // deleted when closed
        // Focus returns to the list once the view is closed.
        QCOMPARE(QApplication::focusWidget(), l);
    }
    QVERIFY(f.boxes.shown.empty());
    // Nothing else moved: the log page stays, the main page's date too.
    QCOMPARE(f.find<QTabWidget>("PageControl1")->currentWidget(), f.find("TabSheetLog"));
    QCOMPARE(f.find<DatePicker>("wwDBDateTimePicker1")->date(), QDate(2005, 5, 1));
}

void TestWindowJournalRow::viewCloses_data() {
    QTest::addColumn<QString>("how");
    // Five ways to close the view, each run as a row of its own.
    for (const char* how : {"Esc", "Return", "Enter", "Close by mouse", "Close by Tab and Space"})
        QTest::newRow(how) << how;
}

void TestWindowJournalRow::viewCloses() {
    QFETCH(QString, how);
    WindowFixture f;
    startWindow(f);
    doubleClick(list(f), 2);
    JournalRowDialog* view = openView();
    QVERIFY(view);
    QWidget* memo = view->memoText();
    auto* close = view->findChild<QPushButton*>("CloseJournalRow");
    if (how == "Esc") QTest::keyClick(memo, Qt::Key_Escape);
    if (how == "Return") QTest::keyClick(memo, Qt::Key_Return);
    if (how == "Enter") QTest::keyClick(memo, Qt::Key_Enter);
    if (how == "Close by mouse") QTest::mouseClick(close, Qt::LeftButton);
    if (how == "Close by Tab and Space") {
        // Tab leaves the read-only memo for the Close button instead of entering text.
        QTest::keyClick(memo, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), close);
        QTest::keyClick(close, Qt::Key_Space);
    }
    // QTRY_VERIFY keeps processing events until the view is gone.
    QTRY_VERIFY(!openView());
}

void TestWindowJournalRow::viewTextIsSelectableNotEditable() {
    WindowFixture f;
    startWindow(f);
    // A snapshot of the rows, compared at the end to show the view wrote nothing.
    const auto before = test::readJournalRows(db_);
    // The two 1 May lines can come in either order, so the line of kMemoB's row is looked up.
    const int row = list(f)->item(0)->text() == kLineB ? 0 : 1;
    doubleClick(list(f), row);
    JournalRowDialog* view = openView();
    QVERIFY(view);
    QPlainTextEdit* memo = view->memoText();
    QVERIFY(memo->isReadOnly());
    // Typing, Delete and Backspace leave the read-only text as it was.
    QTest::keyClicks(memo, "typed");
    QTest::keyClick(memo, Qt::Key_Delete);
    QTest::keyClick(memo, Qt::Key_Backspace);
    QCOMPARE(memo->toPlainText(), expectedFor(kLineB).text);

    // Selected by keyboard and copied as plain text, markup included as typed.
    QApplication::clipboard()->clear();
    // Ctrl+Home, Down and Shift+End select exactly the memo's second line.
    QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_Down);
    QTest::keyClick(memo, Qt::Key_End, Qt::ShiftModifier);
    QTest::keySequence(memo, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("> <b>Transaction</b> Date &amp; 1-May-2005"));
    QTest::keySequence(memo, QKeySequence::SelectAll);
    // Select All and Ctrl+C copy the whole text, LF breaks included, as shown.
    QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), expectedFor(kLineB).text);
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    QVERIFY(!mime->hasHtml());

    // What a screen reader reaches: the view, its memo and its button.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
    // The view's accessible name is its caption.
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Store 0000, 01-May-2005"));
    QAccessibleInterface* memoIface = QAccessible::queryAccessibleInterface(memo);
    QCOMPARE(memoIface->text(QAccessible::Name), QStringLiteral("Memo"));
    QVERIFY(memoIface->state().readOnly);
    QVERIFY(memoIface->textInterface());
    // The text interface gives the memo's first five characters.
    QCOMPARE(memoIface->textInterface()->text(0, 5), QStringLiteral("> STA"));
    QAccessibleInterface* closeIface =
        QAccessible::queryAccessibleInterface(view->findChild<QPushButton*>("CloseJournalRow"));
    QCOMPARE(closeIface->text(QAccessible::Name), QStringLiteral("Close"));

    QTest::keyClick(memo, Qt::Key_Escape);
    QTRY_VERIFY(!openView());
    // The rows read after closing equal the snapshot.
    QCOMPARE(test::readJournalRows(db_), before);
}

void TestWindowJournalRow::rowGoneOrFailed_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("shown");
    // The 2 May row deleted, or its memo rewritten, counts as not found; a dropped table counts as
    // a failure with its own message.
    QTest::newRow("row deleted") << "DELETE FROM STK_PERIOD_CLOSE WHERE S_DATE='2005-05-02'"
                                 << "Journal row not found";
    QTest::newRow("memo rewritten") << "UPDATE STK_PERIOD_CLOSE SET S_MEMO='x' WHERE S_DATE='2005-05-02'"
                                    << "Journal row not found";
    QTest::newRow("table dropped") << "DROP TABLE STK_PERIOD_CLOSE"
                                   << "Journal row ERROR";
}

void TestWindowJournalRow::rowGoneOrFailed() {
    QFETCH(QString, change);
    QFETCH(QString, shown);
    WindowFixture f;
    startWindow(f);
    // One file, one engine user at a time: the window lets go while it changes.
    f.window->connection().close();
    test::runSql(db_, change.toStdString());
    // The lookup finds no row or fails, so a plain box is shown instead of the view.
    doubleClick(list(f), 2);
    QVERIFY(!openView());
    QCOMPARE(f.boxes.shown, (std::vector<test::ShownBox>{{"plain", shown.toStdString()}}));
    QCOMPARE(list(f)->count(), 5);  // the list stays as it was
}

void TestWindowJournalRow::doubleClickDuringListingIsIgnored() {
    WindowFixture f;
    startWindow(f);
    list(f)->setCurrentRow(2);
    // Waiting activations reach the window through the events handled after each row.
    bool activated = false;
    QMetaObject::invokeMethod(
        f.window,
        [&] {
            activated = true;
            // Emitted from a queued call so that it reaches the window during RETRV's own listing.
            emit list(f)->itemActivated(list(f)->item(2));
        },
        Qt::QueuedConnection);
    f.click("BitBtnRETR");
    // The activation did run, yet it opened no view and showed no box, and the list still holds
    // its five lines.
    QVERIFY(activated);
    QCOMPARE(list(f)->count(), 5);
    QVERIFY(!openView());
    QVERIFY(f.boxes.shown.empty());
}

void TestWindowJournalRow::copySelectedLines() {
    WindowFixture f;
    startWindow(f);
    QListWidget* l = list(f);
    // Extended selection: Ctrl adds single lines, Shift takes ranges.
    QCOMPARE(l->selectionMode(), QAbstractItemView::ExtendedSelection);
    const auto at = [&](int row) { return l->visualItemRect(l->item(row)).center(); };
    // Clears the clipboard, sends the Copy shortcut to the list and returns what landed there, so
    // stale text cannot pass a check.
    const auto copied = [&] {
        QApplication::clipboard()->clear();
        QTest::keySequence(l, QKeySequence::Copy);
        return QApplication::clipboard()->text();
    };
    const QString one = l->item(1)->text(), three = l->item(3)->text(), four = l->item(4)->text();

    // Ctrl and a click add a line; copied in list order, whatever order they were picked in.
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at(3));
    QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::ControlModifier, at(1));
    QCOMPARE(copied(), one + "\n" + three);
    // Shift and a click take the range.
    QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(4));
    QCOMPARE(copied(), QStringList({one, l->item(2)->text(), three, four}).join('\n'));
    // Shift and the arrows, then Ctrl+C.
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at(2));
    QTest::keyClick(l, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(l, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), l->item(2)->text() + "\n" + three);
    QVERIFY(!QApplication::clipboard()->mimeData()->hasHtml());
    // One line alone: no line break after it.
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at(0));
    QCOMPARE(copied(), l->item(0)->text());

    // Unsent days' lines are copied alike.
    test::insertPayments(db_, {test::payment("5.00", {2005, 5, 9})});
    f.window->connection().close();
    f.click("BitBtnUNSENT");
    QCOMPARE(l->count(), 1);
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at(0));
    // One payment on 9 May gives one line of this shape.
    QCOMPARE(copied(), QStringLiteral("0000      09-May-2005 > Not sent, 1 payment"));
}

void TestWindowJournalRow::oneLineActsAmongSelected() {
    WindowFixture f;
    startWindow(f);
    QListWidget* l = list(f);
    const auto at = [&](int row) { return l->visualItemRect(l->item(row)).center(); };
    // Three lines selected, the last one picked current: Enter shows that one's row.
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at(4));
    QTest::keyClick(l, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(l, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(l->selectedItems().size(), 3);
    QCOMPARE(l->currentRow(), 2);
    QTest::keyClick(l, Qt::Key_Return);
    QVERIFY(openView());
    // Enter shows the current line's row, 2 May, not the row of the first or last selected line.
    QCOMPARE(openView()->windowTitle(), QStringLiteral("Store 0000, 02-May-2005"));
    closeView(f);

    // A double-click with Ctrl held among selected lines: the clicked line's row.
    QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::ControlModifier, at(3));
    QTest::mouseDClick(l->viewport(), Qt::LeftButton, Qt::ControlModifier, at(3));
    QVERIFY(openView());
    QCOMPARE(openView()->windowTitle(), QStringLiteral("Store 0000, 03-May-2005"));
    QCOMPARE(openView()->memoText()->toPlainText(), QString());
    closeView(f);

    // An unsent day among selected lines still leads to GET Sales, one day.
    test::insertPayments(db_, {test::payment("5.00", {2005, 5, 9}), test::payment("6.00", {2005, 5, 10})});
    f.window->connection().close();
    f.click("BitBtnUNSENT");
    // One line for each unsent day.
    QCOMPARE(l->count(), 2);
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at(0));
    QTest::keyClick(l, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(l->selectedItems().size(), 2);
    // With both lines selected and 10 May current, Enter sets the main page's date to 10 May,
    // shows the main page and puts focus on GET Sales.
    QTest::keyClick(l, Qt::Key_Enter);
    QCOMPARE(f.find<DatePicker>("wwDBDateTimePicker1")->date(), QDate(2005, 5, 10));
    QCOMPARE(f.find<QTabWidget>("PageControl1")->currentWidget(), f.find("TabSheetMain"));
    QCOMPARE(QApplication::focusWidget(), f.find("BitBtnGET"));
}

QTEST_MAIN(TestWindowJournalRow)
#include "test_window_journal_row.moc"
