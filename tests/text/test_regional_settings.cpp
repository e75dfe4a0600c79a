/*
 * Tests how RegionalSettings are derived from locale texts and from the process environment.
 * separators_data pairs strftime-style date and time formats and a radix text with the date
 * separator, time separator and decimal symbol expected from them. namesAndDesignators covers
 * month names and AM/PM texts. latin1FromCodeset checks conversion to Latin-1 from several
 * codesets, with no value where the text does not fit. The cases that read the environment set
 * LC_ALL, and LOCPATH in the last case, only around the read, and the case that builds a locale
 * with localedef runs last.
 */
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <string>

#include "tests/support/test_support.h"
#include "text/regional_settings.h"

using kelvora::LocaleTexts;
using kelvora::RegionalSettings;

namespace {

// Abbreviated month names used as locale input; index 2 holds a byte above 127, so the test shows
// that a non-ASCII name passes through unchanged.
const std::array<std::string, 12> kGermanMonths{"Jan", "Feb", "M\xe4r", "Apr", "Mai", "Jun",
                                                "Jul", "Aug", "Sep",    "Okt", "Nov", "Dez"};

// Fills only the five string fields, so abbreviatedMonths keeps its default; am and pm default to
// "AM" and "PM" so the separator rows need not give them.
LocaleTexts texts(std::string date, std::string time, std::string radix, std::string am = "AM", std::string pm = "PM") {
    LocaleTexts t;
    t.dateFormat = std::move(date);
    t.timeFormat = std::move(time);
    t.radix = std::move(radix);
    t.am = std::move(am);
    t.pm = std::move(pm);
    return t;
}

}  // namespace

class TestRegionalSettings : public QObject {
    Q_OBJECT

private slots:
    void separators_data() {
        QTest::addColumn<QByteArray>("dateFormat");
        QTest::addColumn<QByteArray>("timeFormat");
        QTest::addColumn<QByteArray>("radix");
        QTest::addColumn<char>("dateSeparator");
        QTest::addColumn<char>("timeSeparator");
        QTest::addColumn<char>("decimalSymbol");

        // The last three columns are what regionalSettingsFrom must yield; rows with no usable
        // literal expect '/', ':' and '.', the same as this row.
        QTest::newRow("C") << QByteArray("%m/%d/%y") << QByteArray("%H:%M:%S") << QByteArray(".") << '/' << ':' << '.';
        QTest::newRow("German") << QByteArray("%d.%m.%Y") << QByteArray("%T") << QByteArray(",") << '.' << ':' << ',';
        QTest::newRow("ISO") << QByteArray("%Y-%m-%d") << QByteArray("%H.%M.%S") << QByteArray(".") << '-' << '.'
                             << '.';
        // A composite conversion counts by what it stands for: %F yields '-' although the format
        // text holds no literal at all.
        QTest::newRow("%F stands for %Y-%m-%d")
            << QByteArray("%F") << QByteArray("%R") << QByteArray(".") << '-' << ':' << '.';
        QTest::newRow("%D and %r") << QByteArray("%D") << QByteArray("%r") << QByteArray(".") << '/' << ':' << '.';
        // Empty formats and an empty radix fall back to '/', ':' and '.'.
        QTest::newRow("empty formats and radix") << QByteArray() << QByteArray() << QByteArray() << '/' << ':' << '.';
        QTest::newRow("no literal") << QByteArray("%d%m%Y") << QByteArray("%H%M") << QByteArray() << '/' << ':' << '.';
        // Flags, widths and the E/O modifiers belong to the conversion, so the first literal after
        // it counts: '.' after %010m and the apostrophe after %OH; of the radix ",." only the
        // first character is taken.
        QTest::newRow("flags, widths, modifiers")
            << QByteArray("%-d%Ey%010m.%e") << QByteArray("%OH'%M") << QByteArray(",.") << '.' << '\'' << ',';
        // %%, %n and %t are consumed as conversions, not literals, so the first real literals are
        // '|' and 'h'.
        QTest::newRow("%% and %n are conversions")
            << QByteArray("%%%n%d|%m") << QByteArray("%t%Hh%M") << QByteArray(".") << '|' << 'h' << '.';
        // A blank counts as a separator like any other literal.
        QTest::newRow("blank separator") << QByteArray("%d %b %Y") << QByteArray("%H:%M") << QByteArray(".") << ' '
                                         << ':' << '.';
        // A lone '%' at the end is not taken as a literal, so both fields fall back.
        QTest::newRow("format ending in %")
            << QByteArray("%d%") << QByteArray("%") << QByteArray(".") << '/' << ':' << '.';
    }

    void separators() {
        QFETCH(QByteArray, dateFormat);
        QFETCH(QByteArray, timeFormat);
        QFETCH(QByteArray, radix);
        QFETCH(char, dateSeparator);
        QFETCH(char, timeSeparator);
        QFETCH(char, decimalSymbol);
        const RegionalSettings r = kelvora::regionalSettingsFrom(
            texts(dateFormat.toStdString(), timeFormat.toStdString(), radix.toStdString()));
        QCOMPARE(r.dateSeparator, dateSeparator);
        QCOMPARE(r.timeSeparator, timeSeparator);
        QCOMPARE(r.decimalSymbol, decimalSymbol);
    }

    void namesAndDesignators() {
        // Empty am and pm texts stay empty designators rather than taking the English ones; month
        // index 4 is emptied to show the per-name fallback.
        LocaleTexts german = texts("%d.%m.%Y", "%T", ",", "", "");
        german.abbreviatedMonths = kGermanMonths;
        german.abbreviatedMonths[4] = "";  // an empty name falls back to English
        const RegionalSettings r = kelvora::regionalSettingsFrom(german);
        QCOMPARE(r.amDesignator, std::string());
        QCOMPARE(r.pmDesignator, std::string());
        QCOMPARE(r.shortMonthNames[2], std::string("M\xe4r"));
        QCOMPARE(r.shortMonthNames[4], std::string("May"));
        QCOMPARE(r.shortMonthNames[11], std::string("Dez"));

        // Default LocaleTexts: every empty month name takes the fallback name, while the
        // designator stays empty.
        const RegionalSettings bare = kelvora::regionalSettingsFrom(LocaleTexts{});
        QVERIFY(bare.shortMonthNames == RegionalSettings::fallback().shortMonthNames);
        QCOMPARE(bare.amDesignator, std::string());
    }

    void cLocaleIsEnglishUnitedStates_data() {
        QTest::addColumn<QByteArray>("lcAll");
        QTest::newRow("C") << QByteArray("C");
        // A locale name the system cannot load must give the C results, not an error.
        QTest::newRow("a locale the system does not know reads as C") << QByteArray("xx_NOWHERE.UTF-8");
    }

    void cLocaleIsEnglishUnitedStates() {
        QFETCH(QByteArray, lcAll);
        // LC_ALL is put back before the first QCOMPARE, because a failing comparison returns from
        // the function and would skip the restore.
        const QByteArray saved = qgetenv("LC_ALL");
        qputenv("LC_ALL", lcAll);
        const LocaleTexts t = kelvora::userLocaleTexts();
        const RegionalSettings r = kelvora::readRegionalSettings();
        qputenv("LC_ALL", saved);

        // The raw texts of the C locale are checked as well as the derived settings, which must
        // equal englishUnitedStates exactly.
        QCOMPARE(t.dateFormat, std::string("%m/%d/%y"));
        QCOMPARE(t.timeFormat, std::string("%H:%M:%S"));
        QCOMPARE(t.radix, std::string("."));
        QCOMPARE(t.abbreviatedMonths[0], std::string("Jan"));
        QVERIFY(r == RegionalSettings::englishUnitedStates());
    }

    void latin1FromCodeset_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("codeset");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<QByteArray>("expected");
        // codeset names the encoding of text; fits says whether a Latin-1 result exists, and
        // expected is compared only when it does.
        QTest::newRow("ASCII") << QByteArray("May") << QByteArray("UTF-8") << true << QByteArray("May");
        QTest::newRow("UTF-8 umlaut") << QByteArray("M\xc3\xa4r") << QByteArray("UTF-8") << true
                                      << QByteArray("M\xe4r");
        QTest::newRow("UTF-8 beyond Latin-1")
            << QByteArray("\xd0\xbc\xd0\xb0\xd0\xb9") << QByteArray("UTF-8") << false << QByteArray();
        // A truncated multi-byte sequence is refused rather than cut short.
        QTest::newRow("broken UTF-8") << QByteArray("M\xc3") << QByteArray("UTF-8") << false << QByteArray();
        QTest::newRow("Latin-1 stays") << QByteArray("M\xe4r") << QByteArray("ISO-8859-1") << true
                                       << QByteArray("M\xe4r");
        // Under an ASCII codeset a byte above 127 is refused, although the same bytes pass as
        // ISO-8859-1.
        QTest::newRow("ASCII locale, high byte")
            << QByteArray("M\xe4r") << QByteArray("ANSI_X3.4-1968") << false << QByteArray();
        QTest::newRow("unknown codeset") << QByteArray("M\xe4r") << QByteArray("NO-SUCH-SET") << false << QByteArray();
    }

    void latin1FromCodeset() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, codeset);
        QFETCH(bool, fits);
        QFETCH(QByteArray, expected);
        const auto converted = kelvora::latin1FromCodeset(text.toStdString(), codeset.toStdString());
        QCOMPARE(converted.has_value(), fits);
        if (fits) {
            QCOMPARE(QByteArray::fromStdString(*converted), expected);
        }
    }

    // Last: it ends the run with the skip code where it cannot set up.
    // The user's settings come from the environment through a locale object
    // of their own; the process's locale never changes (Qt's threads run).
    void userSettingsLeaveProcessLocaleAlone() {
        // The locale is compiled into a private folder and found through LOCPATH, so no locale
        // needs to be installed on the system.
        const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
        QTemporaryDir dir;
        if (localedef.isEmpty() || !dir.isValid()) {
            kelvora::test::skipAll("localedef (package libc-bin) is needed to build a German locale");
        }
        QProcess build;
        build.start(localedef, {"-i", "de_DE", "-f", "UTF-8", dir.filePath("de_DE.UTF-8")});
        // The build gets 60 seconds; a timeout or a non-zero exit is handled like a missing tool.
        if (!build.waitForFinished(60000) || build.exitCode() != 0) {
            kelvora::test::skipAll("localedef cannot build de_DE.UTF-8 (package locales has its sources)");
        }
        // The string copy matters: the text that setlocale points to can be overwritten by a later
        // setlocale call.
        const std::string before = std::setlocale(LC_ALL, nullptr);
        qputenv("LOCPATH", QFile::encodeName(dir.path()));
        qputenv("LC_ALL", "de_DE.UTF-8");
        const RegionalSettings r = kelvora::readRegionalSettings();
        // Both variables are unset before the checks, so a failing comparison cannot leave them
        // set.
        qunsetenv("LOCPATH");
        qunsetenv("LC_ALL");

        QCOMPARE(std::string(std::setlocale(LC_ALL, nullptr)), before);
        QCOMPARE(r.dateSeparator, '.');
        QCOMPARE(r.timeSeparator, ':');
        QCOMPARE(r.decimalSymbol, ',');
        QCOMPARE(r.shortMonthNames[2], std::string("M\xe4r"));  // Latin-1 from the locale's UTF-8
        QCOMPARE(r.shortMonthNames[4], std::string("Mai"));
        // As in namesAndDesignators, the expected designators are empty.
        QCOMPARE(r.amDesignator, std::string());
        QCOMPARE(r.pmDesignator, std::string());
    }
};

// Qt Test runs the slots in declaration order, which keeps the case that may skip the whole run at
// the end.
QTEST_APPLESS_MAIN(TestRegionalSettings)
#include "test_regional_settings.moc"
