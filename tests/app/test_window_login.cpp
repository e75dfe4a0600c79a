// The store's own database login (DB_USER, DB_PASSWORD in [General]) against
// a private Firebird server whose SYSDBA password is not the built-in one:
// the connect operation uses the keys that are there and the built-in user
// or password for those that are not; no window field shows them; UPDATE
// leaves them as they are.

#include <QFile>
#include <QLineEdit>
#include <QtTest>

#include "tests/support/private_server.h"
#include "tests/support/sales_test_db.h"
#include "tests/support/window_fixture.h"

using namespace kelvora;
using kelvora::test::WindowFixture;

namespace {

// The SYSDBA password the private server runs with and the test database is created under. Rows
// that carry it expect the connection to open, and no line edit of the window may ever show it.
const char kServerPassword[] = "Store-Db-Pw-31";

// Gives the whole file, or an empty array when it cannot be opened, so a missing file reads the
// same as an empty one.
QByteArray readAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestWindowLogin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void connectUsesTheKeys_data();
    void connectUsesTheKeys();
    void updateLeavesTheKeys();

private:
    // Built together with the test object, so the server exists before initTestCase runs; all test
    // functions share it and the single database location below.
    test::PrivateServer server_{kServerPassword};
    std::string location_;
};

// Runs once before the test functions. It creates one sales database on the private server under
// SYSDBA and the server password; each row and each test connects to this location.
void TestWindowLogin::initTestCase() {
    test::requirePrivateServer(server_);
    location_ = server_.newLocation("SALES.FDB");
    test::createTestDatabase(location_, {}, {"SYSDBA", kServerPassword});
}

void TestWindowLogin::connectUsesTheKeys_data() {
    // Key lines are appended as written, so letter case, spacing and quotes reach the settings
    // reader unchanged.
    QTest::addColumn<QByteArray>("keys");  // lines after FDB_SALES_FILE
    QTest::addColumn<QString>("user");     // the parameter list's user line
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("opens");
    QTest::newRow("both keys") << QByteArray("DB_USER=SYSDBA\r\nDB_PASSWORD=Store-Db-Pw-31\r\n") << "SYSDBA"
                               << kServerPassword << true;
    // Key name in lower case, spaces round '=' and a double-quoted value still count as
    // DB_PASSWORD; with no DB_USER the built-in user is used, spelt in lower case.
    QTest::newRow("password only, the built-in user")
        << QByteArray("db_password = \"Store-Db-Pw-31\"\r\n") << "sysdba" << kServerPassword << true;
    QTest::newRow("no keys: the built-in login") << QByteArray() << "sysdba"
                                                 << "orchardly" << false;
    // Keys present but empty are treated as absent, so the built-in login is tried, and it fails
    // against this server.
    QTest::newRow("empty keys: the built-in login") << QByteArray("DB_USER=\r\nDB_PASSWORD=\r\n") << "sysdba"
                                                    << "orchardly" << false;
    // A wrong password is still passed through verbatim; only the open fails.
    QTest::newRow("wrong password") << QByteArray("DB_USER=SYSDBA\r\nDB_PASSWORD=Store-Db-Pw-32\r\n") << "SYSDBA"
                                    << "Store-Db-Pw-32" << false;
}

void TestWindowLogin::connectUsesTheKeys() {
    QFETCH(QByteArray, keys);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, opens);
    WindowFixture f;
    QFile ini(QString::fromStdString(f.iniPath()));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // FDB_SALES_FILE comes first, then the row's lines, all with CRLF endings.
    ini.write("[General]\r\nFDB_SALES_FILE=" + QByteArray::fromStdString(location_) + "\r\n" + keys);
    ini.close();

    TfrmKelvora& w = f.start();
    // Compared as a whole vector below, so the order of these four entries matters as well as
    // their values.
    const std::vector<std::string> expected{"DriverName=Interbase", "Database=" + location_,
                                            "User_Name=" + user.toStdString(), "Password=" + password.toStdString()};
    QVERIFY2(w.connection().parameterList() == expected, "the connect operation's list is not the keys'");
    QCOMPARE(w.connection().connected(), opens);
    if (opens) {
        QVERIFY(f.boxes.shown.empty());
        QCOMPARE(w.windowTitle(), QStringLiteral("Kelvora - Active"));
        // GET Sales on the freshly created database sums nothing, so CASH reads 0.00; this shows
        // the open connection actually serves queries.
        f.click("BitBtnGET");
        QCOMPARE(f.text("edtCASH"), std::string("&cashSales=0.00"));
    } else {
        // The box text joins the error title and the database line with a bare carriage return.
        QCOMPARE(f.boxes.shown,
                 (std::vector<test::ShownBox>{{"plain", "SQLConnKelvora Connection Error\rDatabase=" + location_}}));
    }
    // Checks every QLineEdit of the window, including those on pages not shown.
    for (const QLineEdit* edit : w.findChildren<QLineEdit*>())
        QVERIFY2(!edit->text().contains(kServerPassword), "a window field shows the database password");
}

// UPDATE writes its eleven keys and leaves the login's lines byte for byte;
// its connect operation reads them again.
void TestWindowLogin::updateLeavesTheKeys() {
    WindowFixture f;
    // Spaces round '=' and single quotes round the value, so any rewrite by UPDATE would change
    // the bytes.
    const QByteArray login = "DB_USER = SYSDBA\r\nDB_PASSWORD='Store-Db-Pw-31'\r\n";
    QFile ini(QString::fromStdString(f.iniPath()));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The login lines sit before FDB_SALES_FILE so that startsWith below can check them byte for
    // byte.
    ini.write("[General]\r\n" + login + "FDB_SALES_FILE=" + QByteArray::fromStdString(location_) + "\r\n");
    ini.close();
    TfrmKelvora& w = f.start();
    QVERIFY(w.connection().connected());

    f.edit("edtStore")->setText("0001");
    f.click("BitBtnUPDATE");
    QCOMPARE(f.boxes.shown, (std::vector<test::ShownBox>{{"plain", "UPDATE Done."}}));
    QVERIFY(w.connection().connected());
    const QByteArray file = readAll(f.iniPath());
    QVERIFY2(file.startsWith("[General]\r\n" + login + "FDB_SALES_FILE="), "UPDATE changed the login's lines");
    QVERIFY(file.contains("DEFAULT_STORE=0001\r\n"));
    // Exactly one occurrence each: UPDATE must not append a second copy of the login keys.
    QCOMPARE(file.count("DB_USER"), qsizetype(1));
    QCOMPARE(file.count("DB_PASSWORD"), qsizetype(1));
}

QTEST_MAIN(TestWindowLogin)
#include "test_window_login.moc"
