// The real message boxes, shown offscreen and answered from a timer as an
// operator would: caption, icon, the one "OK" button that Enter and Esc both
// press, and the text shown exactly as given, never read as markup.

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/message_boxes.h"

using kelvora::QtMessageBoxes;

namespace {

// Shows real message boxes through QtMessageBoxes and answers them from a timer. showAndAnswer
// starts a poll that finds the modal box once it is visible, records its caption, icon, buttons,
// label text, format, accessible name and placement against the primary screen, then presses a
// key. A second timer closes any modal widget after ten seconds, so a box that ignores the key
// cannot block the run. The tests compare this record for each box kind under Enter and Esc, for
// markup and line breaks that must appear literally, and for long text that must wrap to fit the
// screen.
struct SeenBox {
    // This is set on the first poll that finds a visible box; later ticks return early, so the key
    // is pressed only once.
    bool shown = false;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString text;      // what the label holds
    QString readable;  // what the operator reads, as accessibility tells it
    Qt::TextFormat format = Qt::AutoText;
    bool wordWrap = false;
    QPoint centreOffset;  // box centre minus screen centre
    bool fitsScreen = false;
    // This is set by a clicked connection made on every button, so it is true whichever button the
    // key triggers.
    bool okPressed = false;
    // This is true when no modal widget remains after show() returns.
    bool closed = false;
};

// Shows a box through `show`; once it is up, reads it and presses `key`.
SeenBox showAndAnswer(const std::function<void()>& show, Qt::Key key) {
    SeenBox seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // show() blocks in the box's modal loop; timer ticks run from that loop, which is how the
        // test reaches the box while it is up.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || seen.shown) return;
        seen.shown = true;
        seen.caption = box->windowTitle();
        seen.icon = box->icon();
        for (QAbstractButton* b : box->buttons()) {
            seen.buttons << b->text();
            // The lambda captures seen by reference, which stays valid because the box is closed
            // before showAndAnswer returns.
            QObject::connect(b, &QAbstractButton::clicked, [&] { seen.okPressed = true; });
        }
        // If the label is not found, text, format and readable stay empty and the later
        // comparisons fail.
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (label) {
            seen.text = label->text();
            seen.format = label->textFormat();
            seen.wordWrap = label->wordWrap();
            if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(label))
                seen.readable = a->text(QAccessible::Name);
        }
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // Offsets within 2 pixels on each axis count as centred in kinds().
            seen.centreOffset = box->frameGeometry().center() - screen->availableGeometry().center();
            seen.fitsScreen = screen->availableGeometry().contains(box->frameGeometry());
        }
        QTest::keyClick(box, key);
    });
    poll.start();
    QTimer safety;
    safety.setSingleShot(true);
    // After ten seconds any modal widget still up is closed, so show() returns and the checks fail
    // instead of waiting forever.
    QObject::connect(&safety, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    safety.start(10000);
    show();  // returns once the box is closed
    seen.closed = !QApplication::activeModalWidget();
    return seen;
}

}  // namespace

class TestMessageBoxes : public QObject {
    Q_OBJECT
private slots:
    void kinds_data();
    void kinds();
    void textShownExactly_data();
    void textShownExactly();
    void longTextWraps();
};

void TestMessageBoxes::kinds_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Every kind is run once with Return and once with Escape, and both must press the single OK
    // button.
    for (const auto& [key, keyName] : {std::pair{Qt::Key_Return, "Enter"}, std::pair{Qt::Key_Escape, "Esc"}}) {
        QTest::addRow("plain, %s", keyName)
            << "plain" << int(key) << "Kelvora" << int(QMessageBox::NoIcon) << "UPDATE Done."
            << "UPDATE Done.";
        QTest::addRow("error, %s", keyName)
            << "error" << int(key) << "Error" << int(QMessageBox::Critical) << "Sales Date [SEND] found"
            << "Sales Date [SEND] found";
        // The unhandled-failure box applies the full-stop rule to its text and shares the program
        // caption, but uses the Critical icon.
        QTest::addRow("unhandled failure, %s", keyName)
            << "unhandled" << int(key) << "Kelvora" << int(QMessageBox::Critical) << "Unable to write to /x/Kelvora.ini"
            << "Unable to write to /x/Kelvora.ini.";
    }
}

void TestMessageBoxes::kinds() {
    QFETCH(QString, kind);
    QFETCH(int, key);
    QFETCH(QString, caption);
    QFETCH(int, icon);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QtMessageBoxes boxes("Kelvora");
    const SeenBox seen = showAndAnswer(
        [&] {
            // Only one of the three conditions matches a row, so exactly one box is shown.
            if (kind == "plain") boxes.plainBox(text.toStdString());
            if (kind == "error") boxes.errorBox(text.toStdString());
            if (kind == "unhandled") boxes.unhandledFailureBox(text.toStdString());
        },
        Qt::Key(key));
    QVERIFY(seen.shown);
    QCOMPARE(seen.caption, caption);
    QCOMPARE(int(seen.icon), icon);
    QCOMPARE(seen.buttons, QStringList{"OK"});
    QCOMPARE(seen.text, shown);
    QVERIFY2(qAbs(seen.centreOffset.x()) <= 2 && qAbs(seen.centreOffset.y()) <= 2,
             qPrintable(QStringLiteral("off centre by %1,%2").arg(seen.centreOffset.x()).arg(seen.centreOffset.y())));
    QVERIFY(seen.okPressed);
    QVERIFY(seen.closed);
}

void TestMessageBoxes::textShownExactly_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("markup in a folder name") << "Unable to write to /tmp/<b>x</b>/Kelvora.ini"
                                             << "Unable to write to /tmp/<b>x</b>/Kelvora.ini";
    QTest::newRow("entity in a folder name") << "Unable to write to /tmp/<u>a&amp;b</u>/Kelvora.ini"
                                             << "Unable to write to /tmp/<u>a&amp;b</u>/Kelvora.ini";
    QTest::newRow("whole text looks like HTML") << "<html><i>SQLConnKelvora</i></html>"
                                                << "<html><i>SQLConnKelvora</i></html>";
    // A lone CR and a CR LF each become one LF, while the <b> stays literal.
    QTest::newRow("lone CR of the connection error") << "SQLConnKelvora Connection Error\r/data/<b>SALES.FDB"
                                                     << "SQLConnKelvora Connection Error\n/data/<b>SALES.FDB";
    QTest::newRow("CR LF is one line break") << "a\r\nb"
                                             << "a\nb";
}

void TestMessageBoxes::textShownExactly() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QtMessageBoxes boxes("Kelvora");
    const SeenBox seen = showAndAnswer([&] { boxes.plainBox(text.toStdString()); }, Qt::Key_Return);
    QVERIFY(seen.shown);
    // The accessible name is compared too, so screen readers get the same literal text.
    QCOMPARE(seen.readable, shown);
    QCOMPARE(seen.text, shown);
    // The plain-text format is what keeps tags and entities from being rendered.
    QCOMPARE(seen.format, Qt::PlainText);
}

void TestMessageBoxes::longTextWraps() {
    std::string text = "Unable to write to";
    // Forty short " /folderN" pieces make a long line that has spaces to break at.
    for (int i = 0; i < 40; ++i) text += " /folder" + std::to_string(i);
    QtMessageBoxes boxes("Kelvora");
    const SeenBox seen = showAndAnswer([&] { boxes.plainBox(text); }, Qt::Key_Return);
    QVERIFY(seen.shown);
    QVERIFY(seen.wordWrap);
    QVERIFY(seen.fitsScreen);
    QCOMPARE(seen.text, QString::fromStdString(text));
}

QTEST_MAIN(TestMessageBoxes)
#include "test_message_boxes.moc"
