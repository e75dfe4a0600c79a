// The Firebird client through a real server on loopback (tools/fbserver.sh):
// "localhost:path" locations, authentication, roles, commits seen by others.

#include <QTemporaryDir>
#include <QtTest>

#include "db/database_client.h"
#include "firebird/firebird_client.h"
#include "sql/sql_connection.h"
#include "tests/support/sales_test_db.h"
#include "tests/support/test_support.h"

using namespace kelvora;
using namespace kelvora::db;
using namespace kelvora::sql;
using namespace kelvora::firebird;
using kelvora::test::TestDatabase;

namespace {

// The named placeholders match the names journalParams gives, and S_STORE is the fourth parameter,
// which commitSeenByAnotherClient relies on when it changes p[3].
const char* const kInsert =
    "INSERT INTO STK_PERIOD_CLOSE (S_DATE,S_PERIOD,S_MEMO,S_STORE)\r\n"
    "VALUES (:S_DATE,:S_PERIOD,:S_MEMO,:S_STORE)\r\n";

// Date, period and store are fixed and only the memo varies, so a test can send a long text
// through the Memo parameter.
std::vector<ParamValue> journalParams(const std::string& memo) {
    return {
        ParamValue{"S_DATE", ParamKind::Date, {}, {2005, 5, 1}},
        ParamValue{"S_PERIOD", ParamKind::Text, "T", {}},
        ParamValue{"S_MEMO", ParamKind::Memo, memo, {}},
        ParamValue{"S_STORE", ParamKind::Text, "0000", {}},
    };
}

}  // namespace

// One database on the server, made once in initTestCase, serves every test function; each test
// opens its own clients from db_, and commitSeenByAnotherClient deletes the journal row it adds.
class TestFirebirdServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void openThroughServer_data();
    void openThroughServer();
    void refusals_data();
    void refusals();
    void commitSeenByAnotherClient();
    void plainPathNeverUsesTheServer();
    void connectionWithConnectList();
    void newerTypesArriveInOlderForms_data();
    void newerTypesArriveInOlderForms();
    void engineVersionIsTold();

private:
    QTemporaryDir dir_;
    // The plain local path, without the server prefix; the "server down" row and
    // plainPathNeverUsesTheServer reuse it.
    std::string filePath_;
    // Its location is the server prefix followed by filePath_, and its openParams are the starting
    // point each test changes.
    TestDatabase db_;
};

void TestFirebirdServer::initTestCase() {
    test::requireTestServer();
    QVERIFY(dir_.isValid());
    filePath_ = (dir_.path() + "/server.fdb").toStdString();
    // The server is on loopback, so it opens the very file inside dir_.
    db_ = test::createTestDatabase(test::testServerPrefix() + filePath_);
    // One payment of 1234.10 closed on 2005-05-01; the sums checked by openThroughServer,
    // connectionWithConnectList and the dialect rows all rest on this single row.
    test::insertPayments(db_, {[] {
                             demo::Payment p;
                             p.amount = "1234.10";
                             p.closeDate.date = {2005, 5, 1};
                             return p;
                         }()});
}

void TestFirebirdServer::openThroughServer_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("dialect");
    QTest::newRow("no role") << "" << 3;
    // Every row expects current_role to read NONE, so a role that does not exist must still let
    // the attachment open.
    QTest::newRow("a role that does not exist") << "RoleName" << 3;
    QTest::newRow("dialect 1 client") << "RoleName" << 1;
}

void TestFirebirdServer::openThroughServer() {
    QFETCH(QString, role);
    QFETCH(int, dialect);
    OpenParams p = db_.openParams();
    p.settings.sqlDialect = dialect;
    // An empty role leaves the role in the settings from openParams untouched.
    if (!role.isEmpty()) p.settings.roleName = role.toStdString();
    auto client = makeFirebirdClient();
    client->open(p);
    // One row about this very attachment, from mon$attachments filtered by current_connection: its
    // role, its remote protocol and the payment sum.
    auto rows = client->openQuery(
        "select current_role, mon$remote_protocol, (select Sum(Pymt_ACTPAID) from POS_PAYMENT) "
        "from mon$attachments where mon$attachment_id = current_connection");
    // trimmed() removes any padding, so the comparison does not depend on how wide the role value
    // comes back.
    QCOMPARE(QString::fromStdString(rows->asText(0)).trimmed(), QString("NONE"));
    QVERIFY(!rows->isNull(1));  // a remote attachment, not the embedded engine
    COMPARE_EXACT(rows->asDouble(2), 1234.10);
    rows->close();
    client->close();
}

void TestFirebirdServer::refusals_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("textPart");
    const QString server = QString::fromStdString(db_.location);
    QTest::newRow("wrong password") << server << "wrong"
                                    << "user name and password";
    // An empty textPart is contained in any text, so this row only checks that the open is refused
    // with a non-empty message.
    QTest::newRow("no password") << server << ""
                                 << "";
    // Appending ".missing" names a file the running server does not have.
    QTest::newRow("missing file on the server") << server + ".missing"
                                                << "orchardly"
                                                << "I/O error";
    // The same path behind closedServerPrefix: the expected text is a network failure, not a file
    // error.
    QTest::newRow("server down") << QString::fromStdString(test::closedServerPrefix() + filePath_) << "orchardly"
                                 << "Unable to complete network request";
}

void TestFirebirdServer::refusals() {
    QFETCH(QString, location);
    QFETCH(QString, password);
    QFETCH(QString, textPart);
    OpenParams p = db_.openParams();
    p.database = location.toStdString();
    p.password = password.toStdString();
    auto client = makeFirebirdClient();
    // openRefusal gives the refusal message when open fails and no value when it succeeds.
    const std::optional<std::string> refusal = test::openRefusal(*client, p);
    QVERIFY2(refusal, "open succeeded");
    QVERIFY(refusal->size() > 0);
    QVERIFY2(QString::fromStdString(*refusal).contains(textPart), refusal->c_str());
    // A refused open must leave the client closed, not half-open.
    QVERIFY(!client->isOpen());
}

void TestFirebirdServer::commitSeenByAnotherClient() {
    auto writer = db_.connect();
    // Two separate connections: the reader sees the row only if the writer's execute committed it.
    auto reader = db_.connect();
    // A memo of 300000 characters, read back below and compared whole.
    const std::string memo(300000, 'm');
    writer->execute(kInsert, journalParams(memo));
    auto rows = reader->openQuery("select S_MEMO from STK_PERIOD_CLOSE");
    QVERIFY(!rows->eof());
    QVERIFY(rows->asText(0) == memo);
    rows->close();
    // The insert with the seven-character store must throw DatabaseError, and it must leave
    // nothing behind: the count that follows stays 1.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, writer->execute(kInsert, [] {
        auto p = journalParams("x");
        p[3].text = "TOOLONG";
        return p;
    }()));
    auto count = reader->openQuery("select count(*) from STK_PERIOD_CLOSE");
    QCOMPARE(count->asDouble(0), 1.0);
    // Deleting the row leaves the journal table empty again for later tests.
    writer->execute("DELETE FROM STK_PERIOD_CLOSE", {});
    count->close();
}

void TestFirebirdServer::plainPathNeverUsesTheServer() {
    // While the server holds the file, the embedded engine cannot have it; a plain
    // path must fail rather than slip through the server.
    auto viaServer = db_.connect();
    auto client = makeFirebirdClient();
    OpenParams p = db_.openParams();
    p.database = filePath_;
    // The embedded engine must throw because the server holds the file.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, client->open(p));
    viaServer->close();
}

void TestFirebirdServer::connectionWithConnectList() {
    SqlConnection connection(makeFirebirdClient());
    int opened = 0;
    // afterConnect counts connections: openQuery opens the connection on demand, and exactly once.
    connection.afterConnect = [&] { ++opened; };
    // The spaces around the location must be ignored for the open to succeed.
    connection.setParameterList(connectParameterList(" " + db_.location + " "));
    // The fragments form one statement whose filters must all match the single payment from
    // initTestCase: '05/01/2005' is its close date 2005-05-01.
    auto rows = connection.openQuery({"Select Sum(Pymt_ACTPAID) From POS_PAYMENT", "WHERE Pymt_CloseDate='05/01/2005'",
                                      "AND Pymt_Store='0000'", "AND Pymt_Status='NS'", "AND Pymt_MASCODE='CASH'"});
    QCOMPARE(opened, 1);
    COMPARE_EXACT(rows->asDouble(0), 1234.10);
    connection.close();
    // Closing the connection leaves the open result set at its end.
    QVERIFY(rows->eof());
}

// Newer servers widen these types beyond what this client can describe; each
// connection asks for the older forms. Dialect 1 sums a NUMERIC as a DOUBLE.
void TestFirebirdServer::newerTypesArriveInOlderForms_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("dialect");
    QTest::addColumn<int>("fromVersion");  // the oldest server that knows the statement
    QTest::addColumn<QString>("text");
    QTest::newRow("sum of NUMERIC(15,2)") << "Select Sum(Pymt_ACTPAID) From POS_PAYMENT" << 3 << 3 << "1234.10";
    // The same 1234.10 summed as a DOUBLE prints as 1234.1, with no trailing zero.
    QTest::newRow("sum of NUMERIC(15,2), dialect 1")
        << "Select Sum(Pymt_ACTPAID) From POS_PAYMENT" << 1 << 3 << "1234.1";
    // fromVersion 4: older servers do not know these types, and their rows are skipped.
    QTest::newRow("NUMERIC(30,2)") << "select cast(12.34 as numeric(30,2)) from rdb$database" << 3 << 4 << "12.34";
    QTest::newRow("INT128") << "select cast(7 as int128) from rdb$database" << 3 << 4 << "7";
    QTest::newRow("DECFLOAT(16)") << "select cast(2.5 as decfloat(16)) from rdb$database" << 3 << 4 << "2.5";
    QTest::newRow("TIMESTAMP WITH TIME ZONE")
        << "select cast('2005-05-01 10:20:30' as timestamp with time zone) from rdb$database" << 3 << 4
        << "2005-05-01 10:20:30";
    // A year minus itself is 0 on any day, so the row checks that a query over current_timestamp
    // runs, not which time it is.
    QTest::newRow("CURRENT_TIMESTAMP") << "select extract(year from current_timestamp) - extract(year from "
                                          "current_timestamp) from rdb$database"
                                       << 3 << 3 << "0";
}

void TestFirebirdServer::newerTypesArriveInOlderForms() {
    QFETCH(QString, sql);
    QFETCH(int, dialect);
    QFETCH(int, fromVersion);
    QFETCH(QString, text);
    if (test::testServerVersion() < fromVersion) QSKIP("this server does not know the type");
    OpenParams p = db_.openParams();
    p.settings.sqlDialect = dialect;
    auto client = makeFirebirdClient();
    client->open(p);
    auto rows = client->openQuery(sql.toStdString());
    // The text must match exactly, so scale and format count, not just the value.
    QCOMPARE(QString::fromStdString(rows->asText(0)), text);
    rows->close();
    client->close();
}

void TestFirebirdServer::engineVersionIsTold() {
    auto client = db_.connect();
    const QString version = QString::fromStdString(client->engineVersion());
    QVERIFY2(
        version.contains(QRegularExpression(
            QStringLiteral("^[A-Z]{2}-V%1\\.\\d+\\.\\d+\\.\\d+ Firebird %1\\.\\d+$").arg(test::testServerVersion()))),
        qPrintable(version));
    client->close();
    // A closed client reports no engine version.
    QVERIFY(client->engineVersion().empty());
}

QTEST_APPLESS_MAIN(TestFirebirdServer)
#include "test_firebird_server.moc"
