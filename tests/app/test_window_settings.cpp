// The window and its settings file: LoadSettings at start-up and "UPDATE".

#include <sys/stat.h>

#include <QFile>
#include <QtTest>

#include "settings/profile_file.h"
#include "settings/submission_record.h"
#include "tests/support/planted_file.h"
#include "tests/support/window_fixture.h"

using namespace kelvora;
using kelvora::test::WindowFixture;

namespace {

// Gives the whole file, or an empty array when it cannot be opened.
QByteArray readAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates any existing file. A failing QVERIFY returns only from this helper, so the calling
// test goes on.
void writeFile(const std::string& path, const QByteArray& bytes) {
    QFile f(QString::fromStdString(path));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Key names present in a section of the file, in order.
QStringList keysOf(const QByteArray& file, const QString& section) {
    // Splitting on '\n' and trimming handles both LF and CRLF files. For
    // "[General]\r\nA=1\r\n[X]\r\nB=2\r\n" and section "general" the result is {"A"}, because
    // headers match regardless of letter case.
    QStringList keys;
    bool inside = false;
    for (const QByteArray& raw : file.split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.startsWith('[')) {
            // Each header switches the state, so a later section of the same name is read again;
            // lines before any header are ignored.
            inside = line.compare('[' + section + ']', Qt::CaseInsensitive) == 0;
        } else if (inside && line.contains('=')) {
            keys << line.section('=', 0, 0).trimmed();
        }
    }
    return keys;
}

}  // namespace

class TestWindowSettings : public QObject {
    Q_OBJECT
private slots:
    void defaultsWithoutFile();
    void firstUpdateCreatesFile();
    void updatePutsBackStoredParameters();
    void emptyFilterReadsBackEmpty();
    void handWrittenFileInOtherLetterCase();
    void longValueIsCut();
    void singleByteTextsRoundTrip();
    void updateWithoutLocationLeavesConnection();
    void refusedWriteEndsUpdate();
    void plantedInPlaceOfTheFile_data();
    void plantedInPlaceOfTheFile();
};

void TestWindowSettings::defaultsWithoutFile() {
    WindowFixture f;
    f.start();
    // With no settings file, each key's window field shows its built-in text, and start-up does
    // not create the file.
    for (const SettingsKey& k : settingsKeys()) QCOMPARE(f.text(std::string(k.windowField).c_str()), k.defaultText);
    QCOMPARE(f.text("edtSalesFile"), std::string());
    QCOMPARE(f.text("edtStore"), std::string("0000"));
    QVERIFY(!QFile::exists(QString::fromStdString(f.iniPath())));
}

void TestWindowSettings::firstUpdateCreatesFile() {
    WindowFixture f;
    f.start();
    f.click("BitBtnUPDATE");
    QCOMPARE(f.boxes.shown, (std::vector<test::ShownBox>{{"plain", "UPDATE Done."}}));
    const QByteArray file = readAll(f.iniPath());
    // The order of the keys within each section is part of what is checked, not just their
    // presence.
    QCOMPARE(keysOf(file, "General"), (QStringList{"FDB_SALES_FILE", "DEFAULT_STORE"}));
    QCOMPARE(keysOf(file, "Kelvora"), (QStringList{"URL", "USER", "PWD"}));
    QCOMPARE(keysOf(file, "Kelvora_Filter"), (QStringList{"CASHSales", "CreditCardVISA", "CreditCardMASTER",
                                                          "CreditCardAMEX", "CreditCardOTHER", "OTHER"}));
    const ProfileFile ini(f.iniPath());
    QCOMPARE(ini.readString("Kelvora_Filter", "CreditCardOTHER", "?"), std::string("Pymt_MASCODE='EDC'"));
    QCOMPARE(ini.readString("Kelvora", "URL", "?"), std::string(kDefaultServiceUrl));
}

void TestWindowSettings::updatePutsBackStoredParameters() {
    WindowFixture f;
    // Only CASHSales is stored; the other parameters fall back to their built-in texts after
    // UPDATE.
    writeFile(f.iniPath(), "[Kelvora]\r\nCASHSales=&cashSales=5\r\n");
    f.start();
    f.click("cbLock");
    // As GET Sales leaves them.
    f.edit("edtDate")->setText("&transactionDateTime=2-May-2005");
    f.edit("edtCASH")->setText("&cashSales=1234.50");
    f.edit("edtOther")->setText("&others=7.00");
    f.find<QPushButton>("BitBtnSEND")->setEnabled(true);
    f.click("BitBtnUPDATE");
    // UPDATE reloads the parameter fields: the date goes back to the one start-up set, CASH to the
    // stored 5 and Other to its built-in 0.
    QCOMPARE(f.text("edtDate"), std::string("&transactionDateTime=1-May-2005"));
    QCOMPARE(f.text("edtCASH"), std::string("&cashSales=5"));
    QCOMPARE(f.text("edtOther"), std::string("&others=0"));
    QVERIFY(f.find<QPushButton>("BitBtnSEND")->isEnabled());  // UPDATE leaves SEND as it was
}

void TestWindowSettings::emptyFilterReadsBackEmpty() {
    WindowFixture f;
    f.start();
    f.edit("FilterCreditCardVISA")->clear();
    f.click("BitBtnUPDATE");
    QCOMPARE(f.text("FilterCreditCardVISA"), std::string());
    // A second fixture stands for a restart. It gets the same built-in list and a copy of the
    // written file, so only the file carries the cleared filter.
    WindowFixture again;  // a restart reads the same file
    again.builtInList = f.builtInList;
    QFile::copy(QString::fromStdString(f.iniPath()), QString::fromStdString(again.iniPath()));
    again.start();
    QCOMPARE(again.text("FilterCreditCardVISA"), std::string());
    QCOMPARE(again.text("FilterCASH"), std::string("Pymt_MASCODE='CASH'"));
}

void TestWindowSettings::handWrittenFileInOtherLetterCase() {
    WindowFixture f;
    // Section and key names differ in letter case from what UPDATE writes; the comment line, the
    // spaces round key and value, and the double quotes round the value must all be tolerated.
    writeFile(f.iniPath(),
              "; written by hand\n[general]\n default_store = 0042 \n[KELVORA]\nuser=\"userName=shop 7\"\n"
              "[kelvora_filter]\ncashsales=Pymt_MASCODE IN ('CASH','GC')\n");
    f.start();
    QCOMPARE(f.text("edtStore"), std::string("0042"));
    QCOMPARE(f.text("edtUser"), std::string("userName=shop 7"));
    QCOMPARE(f.text("FilterCASH"), std::string("Pymt_MASCODE IN ('CASH','GC')"));
    // Not in the file, so the built-in text is shown.
    QCOMPARE(f.text("edtPassword"), std::string("&password=70261384"));
}

void TestWindowSettings::longValueIsCut() {
    WindowFixture f;
    // A 3000-character value is read back as its first 2047 characters.
    const QByteArray value(3000, 'x');
    writeFile(f.iniPath(), "[Kelvora_Filter]\nOTHER=" + value + "\n");
    f.start();
    QCOMPARE(f.text("FilterOther"), std::string(2047, 'x'));
}

void TestWindowSettings::singleByteTextsRoundTrip() {
    WindowFixture f;
    // The single byte 0xE9 must show as é and be written back as that one byte, not as a UTF-8
    // pair.
    writeFile(f.iniPath(), "[Kelvora]\nUSER=userName=Caf\xE9\n");
    f.start();
    QCOMPARE(f.edit("edtUser")->text(), QString::fromUtf8("userName=Caf\u00E9"));
    f.click("BitBtnUPDATE");
    QVERIFY(readAll(f.iniPath()).contains("USER=userName=Caf\xE9"));
}

void TestWindowSettings::updateWithoutLocationLeavesConnection() {
    WindowFixture f;
    TfrmKelvora& w = f.start();
    QCOMPARE(w.windowTitle(), QStringLiteral("Kelvora - Non Active"));
    // No title change means UPDATE with an empty location does not reconnect.
    QSignalSpy titles(&w, &QWidget::windowTitleChanged);
    f.click("BitBtnUPDATE");
    QCOMPARE(titles.count(), 0);
    QCOMPARE(f.boxes.shown, (std::vector<test::ShownBox>{{"plain", "UPDATE Done."}}));
    QCOMPARE(ProfileFile(f.iniPath()).readString("General", "FDB_SALES_FILE", "?"), std::string());
}

void TestWindowSettings::refusedWriteEndsUpdate() {
    WindowFixture f;
    writeFile(f.iniPath(), "[General]\nDEFAULT_STORE=0001\n");
    f.start();
    // Read-only for everyone, so the write UPDATE attempts is refused.
    QFile::setPermissions(QString::fromStdString(f.iniPath()), QFileDevice::ReadOwner | QFileDevice::ReadOther);
    const QByteArray before = readAll(f.iniPath());
    f.edit("edtStore")->setText("0002");
    f.click("BitBtnUPDATE");
    QCOMPARE(f.boxes.shown, (std::vector<test::ShownBox>{{"unhandled", "Unable to write to " + f.iniPath() + "."}}));
    QCOMPARE(readAll(f.iniPath()), before);
    QCOMPARE(f.text("edtStore"), std::string("0002"));  // what the operator typed stays
    // Only needs to return; the test checks that GET Sales still runs after the refused write.
    f.click("BitBtnGET");                               // and the program goes on
}

// What an operator of the settings folder could plant in place of the file:
// the window starts at once with the built-in settings, as without a file,
// and UPDATE is refused as for a file it may not write.
void TestWindowSettings::plantedInPlaceOfTheFile_data() {
    QTest::addColumn<QString>("planted");
    QTest::newRow("a FIFO nobody writes") << "fifo";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a link to /dev/zero") << "dev-zero";
    QTest::newRow("a sparse file of 20 GiB") << "sparse";
}

void TestWindowSettings::plantedInPlaceOfTheFile() {
    QFETCH(QString, planted);
    WindowFixture f;
    // lstat needs the path in the file system's encoding.
    const QByteArray ini = QFile::encodeName(QString::fromStdString(f.iniPath()));
    QVERIFY(test::plantInPlaceOfSettings(QString::fromStdString(f.iniPath()), planted));
    struct stat before {};
    // lstat rather than stat, so a symbolic link is compared as the link itself, not its target.
    QCOMPARE(::lstat(ini.constData(), &before), 0);
    f.start();
    for (const SettingsKey& k : settingsKeys()) QCOMPARE(f.text(std::string(k.windowField).c_str()), k.defaultText);
    f.click("BitBtnUPDATE");
    QCOMPARE(f.boxes.shown, (std::vector<test::ShownBox>{{"unhandled", "Unable to write to " + f.iniPath() + "."}}));
    struct stat after {};
    QCOMPARE(::lstat(ini.constData(), &after), 0);
    // Same inode, mode and size: UPDATE neither replaced the planted entry nor wrote into it.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_size, before.st_size);
}

QTEST_MAIN(TestWindowSettings)
#include "test_window_settings.moc"
