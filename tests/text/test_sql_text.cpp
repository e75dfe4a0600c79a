/*
 * Table-driven checks of two text helpers: trimText strips leading and trailing bytes up to the
 * blank, NUL and control bytes included, but keeps DEL and bytes above 127, and quoteSql wraps a
 * value in single quotes and doubles each embedded single quote.
 */
#include <QByteArray>
#include <QtTest>

#include <string>

#include "text/sql_text.h"

namespace {
// Both conversions carry explicit sizes, so embedded NUL bytes survive in each direction.
std::string_view view(const QByteArray& a) { return {a.constData(), static_cast<std::size_t>(a.size())}; }
QByteArray array(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

class TestSqlText : public QObject {
    Q_OBJECT

private slots:
    void trimText_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("blanks") << QByteArray("  a b  ") << QByteArray("a b");
        QTest::newRow("tabs and breaks") << QByteArray("\t\r\na\r\n") << QByteArray("a");
        // The length 8 keeps the leading and trailing NUL bytes in the input.
        QTest::newRow("all controls and NUL") << QByteArray("\0\x01\x1f x \x1f\0", 8) << QByteArray("x");
        QTest::newRow("DEL is kept") << QByteArray(
                                            "\x7f"
                                            "a\x7f")
                                     << QByteArray(
                                            "\x7f"
                                            "a\x7f");
        QTest::newRow("bytes above 127 are kept") << QByteArray("\xa0\xe9 \xff") << QByteArray("\xa0\xe9 \xff");
        // Input made only of blanks trims to empty.
        QTest::newRow("only blanks") << QByteArray(" \t ") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void trimText() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(array(kelvora::trimText(view(text))), expected);
    }

    void quoteSql_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain") << QByteArray("CASH") << QByteArray("'CASH'");
        QTest::newRow("embedded quote") << QByteArray("O'Neil") << QByteArray("'O''Neil'");
        QTest::newRow("only quotes") << QByteArray("''") << QByteArray("''''''");
        // Doubling each quote keeps the whole input inside one string literal.
        QTest::newRow("injection stays a literal") << QByteArray("x' OR '1'='1") << QByteArray("'x'' OR ''1''=''1'");
        QTest::newRow("empty") << QByteArray() << QByteArray("''");
        // Only single quotes are special; double quotes pass through unchanged.
        QTest::newRow("double quotes untouched") << QByteArray("a\"b") << QByteArray("'a\"b'");
    }

    void quoteSql() {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, expected);
        QCOMPARE(array(kelvora::quoteSql(view(value))), expected);
    }
};

QTEST_APPLESS_MAIN(TestSqlText)
#include "test_sql_text.moc"
