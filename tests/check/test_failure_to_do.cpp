// What kelvora-check advises when a statement fails: the filters only when
// their text can be at fault, never for a type the client cannot read.

#include <QtTest>

#include "check/statement_checks.h"
#include "tests/support/test_support.h"

using kelvora::db::DatabaseError;

class TestFailureToDo : public QObject {
    Q_OBJECT
private slots:
    void advice_data();
    void advice();
};

// Each row pairs a SQLSTATE and an engine error code with a piece the advice must contain. The
// "code only" row leaves the SQLSTATE empty, so the engine code alone has to choose the advice.
// The "no codes" row leaves both codes empty and still expects the filter advice.
void TestFailureToDo::advice_data() {
    QTest::addColumn<QString>("sqlState");
    QTest::addColumn<qint64>("engineCode");
    QTest::addColumn<QString>("advicePart");
    const QString filters = "correct the filter";
    QTest::newRow("data type unknown") << "HY004" << qint64(335544573) << "not the filter's fault";
    QTest::newRow("data type unknown, code only") << "" << qint64(335544573) << "not the filter's fault";
    QTest::newRow("statement too complex") << "54001" << qint64(335544382) << "a limit of the server";
    QTest::newRow("conversion error") << "22018" << qint64(335544334) << filters;
    QTest::newRow("syntax error") << "42000" << qint64(335544634) << filters;
    QTest::newRow("division by zero") << "22012" << qint64(335544321) << filters;
    QTest::newRow("no codes") << "" << qint64(0) << filters;
}

// Builds an error from the row's codes and asks failureToDo for advice, passing the Settings-page
// hint. The advice must contain the row's part; when it does not, the whole advice is printed.
void TestFailureToDo::advice() {
    QFETCH(QString, sqlState);
    QFETCH(qint64, engineCode);
    QFETCH(QString, advicePart);
    const DatabaseError error("refused", sqlState.toStdString(), engineCode);
    const std::string advice = kelvora::check::failureToDo(error, "correct the filter on the Settings page");
    QVERIFY2(QString::fromStdString(advice).contains(advicePart), advice.c_str());
}

QTEST_APPLESS_MAIN(TestFailureToDo)
#include "test_failure_to_do.moc"
