// The diagnostics log of a real window on a real embedded database: a
// failing filter, a refused journal insert, a failed opening and a failed
// Unsent days reach the file with the database's own text; the submission's
// user name and password, the URL carrying them and the database password
// (the built-in one, and the store's own from the settings) never do; a location with "%1" in it reaches the log as it
// is. A log file that cannot be written leaves the day's work as it was.

#include <QDir>
#include <QFile>
#include <QtTest>

#include "diagnostics/log_writer.h"
#include "tests/support/sales_test_db.h"
#include "tests/support/window_fixture.h"

using namespace kelvora;
using kelvora::test::WindowFixture;

namespace {

const char kSecretUser[] = "Store7Operator";
const char kSecretPassword[] = "Hush-42-pw";
// The store's own database password (the embedded engine checks none).
const char kSecretDbPassword[] = "Quiet-Db-77";

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestWindowLog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { diagnostics::removeLogWriter(); }
    void causesInSecretsOut();
    void unwritableLogChangesNothing();

private:
    void startWindow(WindowFixture& f, const std::string& location);
    void dayWithFaults(WindowFixture& f);
    std::unique_ptr<QTemporaryDir> dir_;
    test::TestDatabase db_;
};

void TestWindowLog::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    // Placeholders of Qt's text formatting in the location must stay as they are.
    QVERIFY(QDir().mkdir(dir_->path() + "/100%1 off%2"));
    db_ = test::createTestDatabase((dir_->path() + "/100%1 off%2/SALES.FDB").toStdString());
    test::insertPayments(db_, {test::payment("1000.00", {2005, 5, 1})});
}

void TestWindowLog::startWindow(WindowFixture& f, const std::string& location) {
    QFile ini(QString::fromStdString(f.iniPath()));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(("[General]\nFDB_SALES_FILE=" + location + "\nDB_PASSWORD=" + kSecretDbPassword +
               "\nDEFAULT_STORE=0000\n[Kelvora]\nUSER=&userName=" + kSecretUser + "\nPWD=&password=" + kSecretPassword +
               "\n[Kelvora_Filter]\nCreditCardVISA=Pymt_MASCOD='VISA'\n")
                  .c_str());
    ini.close();
    f.start();
}

// A filter with a typo, then a SEND whose store code the journal refuses.
void TestWindowLog::dayWithFaults(WindowFixture& f) {
    f.find<DatePicker>("wwDBDateTimePicker1")->setCalendarDate({2005, 5, 1});
    f.click("BitBtnGET");
    QCOMPARE(f.text("edtCreditCardVISA"), std::string("&creditCardVisa=0"));
    QCOMPARE(f.text("edtCASH"), std::string("&cashSales=1000.00"));
    f.edit("edtStore")->setText(QStringLiteral("000000"));  // six characters for CHAR(4)
    f.click("BitBtnGET");
    f.click("BitBtnSEND");
    QVERIFY(f.window->logText().find("> ERROR > tblPeriodCLOSE.POSTING\r\n") != std::string::npos);
    QVERIFY(f.launcher.urls.empty());
}

void TestWindowLog::causesInSecretsOut() {
    const QString logPath = dir_->path() + "/state/kelvora/kelvora.log";
    diagnostics::installLogWriter(logPath, false);
    {
        WindowFixture f;
        startWindow(f, db_.location);
        QCOMPARE(f.window->windowTitle(), QStringLiteral("Kelvora - Active"));
        dayWithFaults(f);
        // A location that does not open.
        f.edit("edtSalesFile")->setText(QString::fromStdString(dir_->path().toStdString() + "/MISSING.FDB"));
        f.click("BitBtnUPDATE");
        f.click("BitBtnUNSENT");
        f.window->close();
    }
    const QByteArray log = readAll(logPath);
    QVERIFY2(!log.isEmpty(), "no log file");
    const QList<QByteArray> wanted = {
        // The filter's real cause, the statement and the filter itself.
        "Column unknown", "PYMT_MASCOD", "SQLSTATE 42S22", "AND Pymt_MASCOD='VISA'",
        "a category total failed and reads \"0\"",
        // The refused insert.
        "string right truncation", "SQLSTATE 22001", "INSERT INTO STK_PERIOD_CLOSE (S_DATE,S_PERIOD,S_MEMO,S_STORE)",
        "> ERROR > tblPeriodCLOSE.POSTING",
        // The failed opening: location and user, the engine's error.
        "opening failed", "MISSING.FDB", "User_Name=sysdba", "Password=(hidden)", "I/O error", "SQLSTATE 08001",
        // A listing that cannot open its statement.
        "Unsent days stopped with \"Unsent days ERROR\" after 0 days: I/O error",
        // Openings, closings, operations and their times.
        "opened \"" + QByteArray::fromStdString(db_.location) + "\" as user \"sysdba\"", "closed \"",
        "GET Sales started", "GET Sales ended after", "SEND ended after", "UPDATE ended after"};
    for (const QByteArray& w : wanted) QVERIFY2(log.contains(w), (w + "\n--- log:\n" + log).constData());
    for (const QByteArray& secret :
         {QByteArray(kSecretUser), QByteArray(kSecretPassword), QByteArray(kSecretDbPassword), QByteArray("orchardly"),
          QByteArray("userName="), QByteArray("password=")})
        QVERIFY2(!log.contains(secret), (secret + "\n--- log:\n" + log).constData());
}

void TestWindowLog::unwritableLogChangesNothing() {
    QFile blocker(dir_->path() + "/not-a-folder");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    diagnostics::installLogWriter(dir_->path() + "/not-a-folder/kelvora/kelvora.log", false);
    WindowFixture f;
    startWindow(f, db_.location);
    dayWithFaults(f);
    QCOMPARE(f.boxes.shown, std::vector<test::ShownBox>());
    QCOMPARE(QFileInfo(blocker.fileName()).size(), 0);
}

QTEST_MAIN(TestWindowLog)
#include "test_window_log.moc"
