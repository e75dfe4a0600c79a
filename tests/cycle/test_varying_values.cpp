// Which filters keep GET Sales to its six statements: those that read a
// value that may differ from one statement to the next, however the words
// stand in the text.

#include <QtTest>

#include "cycle/varying_values.h"
#include "tests/support/test_support.h"

using kelvora::cycle::findVaryingValue;

class TestVaryingValues : public QObject {
    Q_OBJECT
private slots:
    void varyingValues_data();
    void varyingValues();
};

// Each row pairs a filter with the word findVaryingValue is expected to report, or with an empty
// string when none should be found.
void TestVaryingValues::varyingValues_data() {
    QTest::addColumn<QByteArray>("filter");
    QTest::addColumn<QString>("word");  // empty: none
    const auto row = [](const char* name, QByteArray filter, const char* word) {
        QTest::newRow(name) << filter << QString(word);
    };
    row("default", "Pymt_MASCODE='CASH'", "");
    // NOWHERE, RANDOM_CODE and NEXTDAY begin like NOW, RAND and NEXT, yet none of them is
    // reported, so a whole word must end where the word ends.
    row("a column whose name begins like a word", "Pymt_NOWHERE=1 AND RANDOM_CODE=2 AND NEXTDAY=3", "");
    row("transaction", "MOD(CURRENT_TRANSACTION, 2) = 0", "CURRENT_TRANSACTION");
    row("connection", "CURRENT_CONNECTION > 0", "CURRENT_CONNECTION");
    row("timestamp", "Pymt_CloseDate < CURRENT_TIMESTAMP", "CURRENT_TIMESTAMP");
    // Matching ignores case, and the word comes back in upper case.
    row("time, lower case", "current_time > '00:00'", "CURRENT_TIME");
    // Here and in the next row the word is still found when a digit or a letter runs straight into
    // its start.
    row("date glued to a number", "Pymt_ACTPAID>1OR CURRENT_DATE>Pymt_CloseDate", "CURRENT_DATE");
    row("glued to a letter before", "1eCURRENT_DATE IS NULL", "CURRENT_DATE");
    row("'NOW'", "Pymt_CloseDate < 'NOW'", "NOW");
    // The words are also found inside string literals, including q-strings, with the spaces around
    // them ignored.
    row("' today ' in a q-string", "Pymt_CloseDate < q'{ today }'", "TODAY");
    row("after a comment ended by CR", "1=1 -- x\rOR LOCALTIMESTAMP > Pymt_CloseDate", "LOCALTIMESTAMP");
    row("after a comment ended by LF", "1=1 -- x\nOR 'yesterday' < Pymt_CloseDate", "YESTERDAY");
    // A word inside a block comment is still reported; the row name says this only costs speed.
    row("inside a comment: only costs speed", "1=1 /* tomorrow */", "TOMORROW");
    row("sequence", "GEN_ID(GEN_POS_PAYMENT_ID, 1) > 0", "GEN_ID");
    row("NEXT VALUE FOR", "NEXT VALUE FOR GEN_POS_PAYMENT_ID > 0", "NEXT");
    row("chance", "RAND() < 0.5", "RAND");
    // For RDB$GET_CONTEXT, RDB$SET_CONTEXT and MON$, the expected word is the full function name
    // or the MON$ prefix.
    row("context function", "RDB$GET_CONTEXT('SYSTEM', 'TRANSACTION_ID') > 0", "RDB$GET_CONTEXT");
    row("state of the transaction", "RDB$SET_CONTEXT('USER_TRANSACTION', 'N', 1) = 0", "RDB$SET_CONTEXT");
    row("monitoring snapshot", "EXISTS (SELECT 1 FROM MON$TRANSACTIONS)", "MON$");
}

void TestVaryingValues::varyingValues() {
    QFETCH(QByteArray, filter);
    QFETCH(QString, word);
    const auto found = findVaryingValue(filter.toStdString());
    // No result is compared as an empty QString, which matches the rows that expect none.
    QCOMPARE(found ? QString::fromLatin1(found->data(), qsizetype(found->size())) : QString(), word);
}

QTEST_APPLESS_MAIN(TestVaryingValues)
#include "test_varying_values.moc"
