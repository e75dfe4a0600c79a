/*
 * Table-driven Qt tests of the text formatting in text/formats.h. formatDateTime and formatDate
 * render pattern letters with the regional separators, month names and AM/PM designators;
 * sqlDateText gives a fixed month/day/year form; formatTotal prints an amount with two decimals
 * and the regional decimal symbol. Each _data slot adds named rows that its test slot reads by
 * column name, so the column names and types in addColumn must match the QFETCH lines. Rows choose
 * their regional settings by a short name, which the regional helper turns into a changed copy of
 * the US defaults.
 */
#include <QByteArray>
#include <QtTest>

#include <cmath>
#include <limits>
#include <string>

#include "text/formats.h"

using kelvora::CalendarDate;
using kelvora::LocalDateTime;
using kelvora::RegionalSettings;

namespace {

// Copies exactly size() bytes, so a result holding a NUL or bytes above 127 is compared byte for
// byte with the expected QByteArray.
QByteArray array(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// The regional settings a test row names.
RegionalSettings regional(const QByteArray& name) {
    // Every name starts from the US settings; any name other than "de" or "odd" (the rows use
    // "us") leaves them as they are.
    RegionalSettings r = RegionalSettings::englishUnitedStates();
    // With both designators cleared, the AMPM field prints nothing, but the hour stays on the
    // 12-hour clock; the "empty designators" row checks this.
    if (name == "de") {  // German: "." dates, no designators
        r.dateSeparator = '.';
        r.amDesignator.clear();
        r.pmDesignator.clear();
        r.decimalSymbol = ',';
        r.shortMonthNames = {"Jan", "Feb", "M\xe4r", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    } else if (name == "odd") {
        r.dateSeparator = '-';
        r.timeSeparator = '.';
        r.amDesignator = "vorm.";
        r.pmDesignator = "nachm.";
    }
    return r;
}

}  // namespace

class TestFormats : public QObject {
    Q_OBJECT

private slots:
    void formatDateTime_data() {
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("second");
        QTest::addColumn<QByteArray>("expected");
        // All rows are on 1 May 2005.

        QTest::newRow("US sql date") << QByteArray("MM/dd/yyyy") << QByteArray("us") << 15 << 4 << 5
                                     << QByteArray("05/01/2005");
        // A lowercase mm with no hour field before it is the month, so this row gives the same
        // text as MM.
        QTest::newRow("US total date") << QByteArray("mm/dd/yyyy") << QByteArray("us") << 15 << 4 << 5
                                       << QByteArray("05/01/2005");
        QTest::newRow("US transaction date")
            << QByteArray("d-MMM-yyyy") << QByteArray("us") << 15 << 4 << 5 << QByteArray("1-May-2005");
        QTest::newRow("US listing date") << QByteArray("dd-MMM-yyyy") << QByteArray("us") << 15 << 4 << 5
                                         << QByteArray("01-May-2005");
        // The pattern's day and month order is used as written: dd/MM puts the day first even with
        // US settings, and hour 15 prints as 03 with PM.
        QTest::newRow("US log stamp") << QByteArray("dd/MM/yyyy hh:mm:ss AMPM") << QByteArray("us") << 15 << 4 << 5
                                      << QByteArray("01/05/2005 03:04:05 PM");

        const QByteArray stamp = "dd/MM/yyyy hh:mm:ss AMPM";
        // Hour 0 on the 12-hour clock prints as 12 with AM, and noon prints as 12 with PM.
        QTest::newRow("midnight") << stamp << QByteArray("us") << 0 << 7 << 9 << QByteArray("01/05/2005 12:07:09 AM");
        QTest::newRow("before noon") << stamp << QByteArray("us") << 11 << 59 << 59
                                     << QByteArray("01/05/2005 11:59:59 AM");
        QTest::newRow("noon") << stamp << QByteArray("us") << 12 << 0 << 0 << QByteArray("01/05/2005 12:00:00 PM");
        QTest::newRow("13 o'clock") << stamp << QByteArray("us") << 13 << 0 << 0
                                    << QByteArray("01/05/2005 01:00:00 PM");
        QTest::newRow("last second") << stamp << QByteArray("us") << 23 << 59 << 59
                                     << QByteArray("01/05/2005 11:59:59 PM");

        // Without an AMPM field the hour stays on the 24-hour clock, so 15 prints as 15 and 0 as
        // 00.
        QTest::newRow("24-hour without AMPM")
            << QByteArray("hh:mm:ss") << QByteArray("us") << 15 << 4 << 5 << QByteArray("15:04:05");
        QTest::newRow("24-hour at midnight")
            << QByteArray("hh:mm") << QByteArray("us") << 0 << 4 << 5 << QByteArray("00:04");
        // An AMPM field placed before the hour does not switch it to 12 hours: hour 15 still
        // prints as 15.
        QTest::newRow("AMPM before the hour")
            << QByteArray("AMPM hh") << QByteArray("us") << 15 << 4 << 5 << QByteArray("PM 15");
        // Pattern letters match in either case, the AMPM field included.
        QTest::newRow("letters case-insensitive") << QByteArray("DD/mm/YYYY HH:MM:SS ampm") << QByteArray("us") << 15
                                                  << 4 << 5 << QByteArray("01/05/2005 03:04:05 PM");

        QTest::newRow("German date") << QByteArray("dd/MM/yyyy") << QByteArray("de") << 15 << 4 << 5
                                     << QByteArray("01.05.2005");
        QTest::newRow("German month name")
            << QByteArray("d-MMM-yyyy") << QByteArray("de") << 15 << 4 << 5 << QByteArray("1-Mai-2005");
        // The German settings print an empty AMPM field, yet hour 15 still prints as 03, and the
        // blank before the field is kept.
        QTest::newRow("empty designators")
            << stamp << QByteArray("de") << 15 << 4 << 5 << QByteArray("01.05.2005 03:04:05 ");
        // Hour 9 gives the morning designator of these settings, and the dots between the time
        // fields come from its time separator, not from the pattern's colons.
        QTest::newRow("other separators and designators")
            << stamp << QByteArray("odd") << 9 << 4 << 5 << QByteArray("01-05-2005 09.04.05 vorm.");

        // Single letters print without leading zeros, and a single y prints the two-digit year, as
        // yy does.
        QTest::newRow("single letters") << QByteArray("d/m/y h:m:s") << QByteArray("us") << 9 << 4 << 5
                                        << QByteArray("1/5/05 9:4:5");
        QTest::newRow("two-digit year") << QByteArray("yy") << QByteArray("us") << 9 << 4 << 5 << QByteArray("05");
        // Runs longer than a field are read as the longest field: dddd as dd, mmmm as the month
        // name that MMM gives, and yyyyyy as yyyy.
        QTest::newRow("long runs") << QByteArray("dddd mmmm yyyyyy") << QByteArray("us") << 9 << 4 << 5
                                   << QByteArray("01 May 2005");
        // An m right after an hour field means minutes, even with a quoted literal between them;
        // the quotes are copied and are not escapes.
        QTest::newRow("m after h across literals")
            << QByteArray("hh 'x' mm") << QByteArray("us") << 9 << 4 << 5 << QByteArray("09 'x' 04");
        // Once another field (dd) comes between, mm means the month again, so it prints 05 and not
        // 04.
        QTest::newRow("m after another letter is the month")
            << QByteArray("hh dd mm") << QByteArray("us") << 9 << 4 << 5 << QByteArray("09 01 05");
        // Characters that are not field letters, quotes and backslashes included, are copied
        // unchanged.
        QTest::newRow("other characters copied")
            << QByteArray("[%t\"q\\]") << QByteArray("us") << 9 << 4 << 5 << QByteArray("[%t\"q\\]");
        // Only the full AMPM run is the designator field: A alone is copied, and the M after it is
        // the single-letter month, 5.
        QTest::newRow("AM alone is copied") << QByteArray("AM") << QByteArray("us") << 9 << 4 << 5 << QByteArray("A5");
        QTest::newRow("empty pattern") << QByteArray() << QByteArray("us") << 9 << 4 << 5 << QByteArray();
    }

    void formatDateTime() {
        QFETCH(QByteArray, pattern);
        QFETCH(QByteArray, settings);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(int, second);
        QFETCH(QByteArray, expected);
        // The date is fixed and only the time changes, so in every row the day, month and year
        // fields come from 1 May 2005.
        const LocalDateTime when{{2005, 5, 1}, hour, minute, second};
        const std::string text = kelvora::formatDateTime(
            std::string_view(pattern.constData(), static_cast<std::size_t>(pattern.size())), when, regional(settings));
        QCOMPARE(array(text), expected);
    }

    void formatDateEdges() {
        const RegionalSettings us = RegionalSettings::englishUnitedStates();
        // Year 987 is padded to four digits as 0987, and yy takes its last two digits, 87.
        QCOMPARE(kelvora::formatDate("dd-MMM-yyyy yy", CalendarDate{987, 12, 31}, us), "31-Dec-0987 87");
        // formatDate has no time part, so time fields print as midnight: hour 0 becomes 12 with
        // AM.
        QCOMPARE(kelvora::formatDate("hh:mm:ss AMPM", CalendarDate{2005, 5, 1}, us), "12:00:00 AM");
        // Nonsense fields print as numbers, never out of the month table.
        QCOMPARE(kelvora::formatDate("MMM", CalendarDate{2005, 13, 1}, us), "13");
        // With MMM, month 0 prints as two digits, 00, rather than as a name.
        QCOMPARE(kelvora::formatDate("MMM", CalendarDate{2005, 0, 1}, us), "00");
    }

    void sqlDateText() {
        // Always month/day/year with slashes and zero padding; no regional settings are passed.
        QCOMPARE(kelvora::sqlDateText(CalendarDate{2005, 5, 1}), "05/01/2005");
        QCOMPARE(kelvora::sqlDateText(CalendarDate{2024, 12, 31}), "12/31/2024");
    }

    void formatTotal_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<char>("decimal");
        QTest::addColumn<QByteArray>("expected");

        // Halves round away from zero: 0.125 is exact in binary, so it becomes 0.13, and -0.125
        // becomes -0.13.
        QTest::newRow("half up") << 0.125 << '.' << QByteArray("0.13");
        QTest::newRow("half away from zero") << -0.125 << '.' << QByteArray("-0.13");
        // A negative amount that rounds to zero prints with no minus sign, as -0.0 and the
        // negative subnormal below also show.
        QTest::newRow("negative rounding to zero") << -0.004 << '.' << QByteArray("0.00");
        // No grouping separator is added, however large the amount.
        QTest::newRow("no thousands separator") << 1234567.891 << '.' << QByteArray("1234567.89");
        QTest::newRow("exact half") << 1234.125 << '.' << QByteArray("1234.13");
        QTest::newRow("two decimals") << -12.3 << '.' << QByteArray("-12.30");
        QTest::newRow("zero") << 0.0 << '.' << QByteArray("0.00");
        QTest::newRow("negative zero") << -0.0 << '.' << QByteArray("0.00");
        QTest::newRow("tiny") << 1e-300 << '.' << QByteArray("0.00");
        QTest::newRow("negative subnormal") << -5e-324 << '.' << QByteArray("0.00");
        // Unlike 2.675 below, 0.005 is stored a little above the half, so it rounds up to 0.01.
        QTest::newRow("0.005") << 0.005 << '.' << QByteArray("0.01");
        QTest::newRow("-0.005") << -0.005 << '.' << QByteArray("-0.01");
        // 2.675 has no exact double and the stored value lies just below the half, so it rounds
        // down to 2.67.
        QTest::newRow("2.675 is below the half") << 2.675 << '.' << QByteArray("2.67");
        QTest::newRow("0.285 is below the half") << 0.285 << '.' << QByteArray("0.28");
        QTest::newRow("1.005 is below the half") << 1.005 << '.' << QByteArray("1.00");
        // Exactly 1000000000000.2449951171875: its 18 digits end in ...245.
        QTest::newRow("18 digits decide the half") << 1000000000000.245 << '.' << QByteArray("1000000000000.25");
        // Exactly ...0.125 needs 19 digits; at 18 the tie goes to the even ...12.
        QTest::newRow("tie at the 18th digit") << 1000000000000000.125 << '.' << QByteArray("1000000000000000.12");
        // Rounding 99.999 carries through every digit and adds an integer digit: 100.00.
        QTest::newRow("carry into a new digit") << 99.999 << '.' << QByteArray("100.00");
        QTest::newRow("negative carry") << -0.999 << '.' << QByteArray("-1.00");
        QTest::newRow("integer") << 42.0 << '.' << QByteArray("42.00");
        // Large values print in full with no exponent: only the first 18 significant digits come
        // from the double, and the other 283 integer digits are zeros, 301 digits in all for
        // 1e300.
        QTest::newRow("huge") << 1e300 << '.'
                              << QByteArray("100000000000000005") + QByteArray(283, '0') + QByteArray(".00");
        QTest::newRow("largest") << std::numeric_limits<double>::max() << '.'
                                 << QByteArray("179769313486231571") + QByteArray(291, '0') + QByteArray(".00");
        // The decimal symbol replaces the point, and a single decimal is padded to two: 1234.5
        // becomes 1234,50.
        QTest::newRow("comma") << 1234.5 << ',' << QByteArray("1234,50");
        QTest::newRow("comma negative") << -0.125 << ',' << QByteArray("-0,13");
        // NaN and the infinities print as upper-case words with no decimals; only negative
        // infinity has a minus.
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << '.' << QByteArray("NAN");
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << '.' << QByteArray("INF");
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << '.' << QByteArray("-INF");
    }

    void formatTotal() {
        QFETCH(double, amount);
        QFETCH(char, decimal);
        QFETCH(QByteArray, expected);
        RegionalSettings r = RegionalSettings::englishUnitedStates();
        // Only the decimal symbol changes from row to row; every other setting is the US one.
        r.decimalSymbol = decimal;
        QCOMPARE(array(kelvora::formatTotal(amount, r)), expected);
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating a QApplication.
QTEST_APPLESS_MAIN(TestFormats)
#include "test_formats.moc"
