// The date pickers: display with the regional separator, two-digit years read
// from 1950 on, and the window's reaction to a change of regional settings.

#include <QLineEdit>
#include <QtTest>

#include "app/date_picker.h"
#include "tests/support/window_fixture.h"

using namespace kelvora;

// Tests the date picker in three ways: two-digit years read straight through expandTwoDigitYear,
// whole dates typed into the picker's line edit, and a fixture window whose pickers follow a
// change of regional date separator. Each _data slot adds named rows, and the slot of the same
// name without _data reads one row at a time through QFETCH.
class TestDatePicker : public QObject {
    Q_OBJECT
private slots:
    void twoDigitYears_data();
    void twoDigitYears();
    void typedDate_data();
    void typedDate();
    void separatorFollowsRegionalSettings();
};

void TestDatePicker::twoDigitYears_data() {
    QTest::addColumn<int>("typed");
    QTest::addColumn<int>("year");
    QTest::newRow("00") << 0 << 2000;
    QTest::newRow("05") << 5 << 2005;
    QTest::newRow("49") << 49 << 2049;
    // The boundary: 49 is the last typed year read as 20xx, and 50 is the first read as 19xx.
    QTest::newRow("50") << 50 << 1950;
    QTest::newRow("99") << 99 << 1999;
}

void TestDatePicker::twoDigitYears() {
    QFETCH(int, typed);
    QFETCH(int, year);
    QCOMPARE(DatePicker::expandTwoDigitYear(typed), year);
}

void TestDatePicker::typedDate_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("date");
    QTest::newRow("two-digit year") << "01/05/05" << QDate(2005, 5, 1);
    QTest::newRow("two-digit year 1950") << "31/12/50" << QDate(1950, 12, 31);
    QTest::newRow("four-digit year") << "29/02/2024" << QDate(2024, 2, 29);
}

void TestDatePicker::typedDate() {
    QFETCH(QString, typed);
    QFETCH(QDate, date);
    DatePicker picker;
    // The start date differs from every expected date, so a text that is not read fails the
    // comparison.
    picker.setDate(QDate(2001, 1, 1));
    QLineEdit* edit = picker.findChild<QLineEdit*>();
    QVERIFY(edit);
    // The whole text as the operator leaves it, then read as on Enter.
    edit->setText(typed);
    picker.interpretText();
    QCOMPARE(picker.date(), date);
}

void TestDatePicker::separatorFollowsRegionalSettings() {
    test::WindowFixture f;
    f.regional.dateSeparator = '.';
    TfrmKelvora& w = f.start();
    auto* picker = f.find<DatePicker>("wwDBDateTimePicker1");
    QCOMPARE(picker->displayFormat(), QStringLiteral("dd.MM.yyyy"));
    QCOMPARE(picker->text(), QStringLiteral("01.05.2005"));
    f.regional.dateSeparator = '-';
    // Changing the fixture's separator alone is not enough; the window takes the new '-' once this
    // event reaches it.
    QEvent change(QEvent::LocaleChange);
    QApplication::sendEvent(&w, &change);
    QCOMPARE(f.find<DatePicker>("wwDBDateTimePicker3")->text(), QStringLiteral("02-05-2005"));
    QCOMPARE(w.regional().dateSeparator, '-');
    // Only the shown text changes, not the date itself.
    QCOMPARE(picker->date(), QDate(2005, 5, 1));
}

QTEST_MAIN(TestDatePicker)
#include "test_date_picker.moc"
