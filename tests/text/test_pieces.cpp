/*
 * Table-driven Qt tests of splitItem and fitWidth from text/pieces.h. splitItem numbers pieces
 * across the whole text. The expected rows match treating each delimiter as one more line break,
 * then splitting at CR LF, a lone CR or a lone LF, with a NUL left in the text ending it. So a
 * memo's lines and its delimiters both start new pieces. fitWidth trims blanks and low control
 * bytes from both ends (DEL excepted), then cuts or pads on the right to an exact width.
 */
#include <QByteArray>
#include <QtTest>

#include <string>

#include "text/pieces.h"

namespace {
// Built from size() rather than from NUL-terminated data, so rows with a NUL keep the bytes after
// it.
std::string bytes(const QByteArray& a) { return std::string(a.constData(), static_cast<std::size_t>(a.size())); }
QByteArray array(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

class TestPieces : public QObject {
    Q_OBJECT

private slots:
    void splitItem_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("delimiter");
        QTest::addColumn<int>("piece");
        QTest::addColumn<QByteArray>("expected");

        // Every line starts with the delimiter, so each line gives an empty piece and then its
        // text: piece 1 is the first line's text and piece 3 the second's.
        const QByteArray memo =
            "> START SEND 02/05/2005 09:05:07 AM\r\n"
            "> Transaction Date 1-May-2005\r\n"
            ">\r\n"
            ">http://sales.example/SubmitSales.asmx/SubmitSalesTransaction?\r\n"
            ">\r\n"
            ">&cashSales=1234.50\r\n";
        QTest::newRow("memo piece 0") << memo << QByteArray(">") << 0 << QByteArray();
        QTest::newRow("memo piece 1") << memo << QByteArray(">") << 1
                                      << QByteArray(" START SEND 02/05/2005 09:05:07 AM");
        QTest::newRow("memo piece 2") << memo << QByteArray(">") << 2 << QByteArray();
        QTest::newRow("memo piece 3") << memo << QByteArray(">") << 3 << QByteArray(" Transaction Date 1-May-2005");
        // With no delimiter in the text, each line is one piece, so piece 1 is the second line.
        QTest::newRow("memo without delimiter: second line")
            << QByteArray("first\r\nsecond\r\n") << QByteArray(">") << 1 << QByteArray("second");
        QTest::newRow("empty memo") << QByteArray() << QByteArray(">") << 1 << QByteArray();

        QTest::newRow("no delimiter, piece 0") << QByteArray("abc") << QByteArray(",") << 0 << QByteArray("abc");
        QTest::newRow("no delimiter, piece 1") << QByteArray("abc") << QByteArray(",") << 1 << QByteArray();
        QTest::newRow("empty text, piece 0") << QByteArray() << QByteArray(",") << 0 << QByteArray();
        QTest::newRow("empty text, piece 5") << QByteArray() << QByteArray(",") << 5 << QByteArray();
        // A piece number out of range, negative or past the end, gives empty text rather than
        // failing.
        QTest::newRow("negative piece") << QByteArray("a,b") << QByteArray(",") << -1 << QByteArray();

        // Two delimiters in a row leave an empty piece between them: a, then empty, then b as
        // piece 2.
        QTest::newRow("adjacent delimiters") << QByteArray("a,,b") << QByteArray(",") << 1 << QByteArray();
        QTest::newRow("after adjacent delimiters") << QByteArray("a,,b") << QByteArray(",") << 2 << QByteArray("b");
        QTest::newRow("delimiter at start") << QByteArray(",a") << QByteArray(",") << 0 << QByteArray();
        // A trailing delimiter ends the line without starting another piece, just as a trailing CR
        // does.
        QTest::newRow("delimiter at end adds no piece") << QByteArray("a,") << QByteArray(",") << 1 << QByteArray();
        QTest::newRow("only a delimiter") << QByteArray(",") << QByteArray(",") << 0 << QByteArray();
        QTest::newRow("untrimmed") << QByteArray("a , b") << QByteArray(",") << 1 << QByteArray(" b");
        QTest::newRow("case significant") << QByteArray("aXbxc") << QByteArray("x") << 1 << QByteArray("c");

        QTest::newRow("multi-char delimiter") << QByteArray("a<>b<>c") << QByteArray("<>") << 2 << QByteArray("c");
        // Matches are found left to right without overlap: aaaa holds two delimiters, giving
        // empty, empty, b; in aaab only the first aa matches, leaving ab as piece 1.
        QTest::newRow("no overlap: piece 1") << QByteArray("aaaab") << QByteArray("aa") << 1 << QByteArray();
        QTest::newRow("no overlap: piece 2") << QByteArray("aaaab") << QByteArray("aa") << 2 << QByteArray("b");
        QTest::newRow("no overlap: odd run") << QByteArray("aaab") << QByteArray("aa") << 1 << QByteArray("ab");

        QTest::newRow("line then delimiter") << QByteArray("x\r\ny>z") << QByteArray(">") << 2 << QByteArray("z");
        QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray(",") << 1 << QByteArray("b");
        QTest::newRow("lone LF") << QByteArray("a\nb") << QByteArray(",") << 1 << QByteArray("b");
        // LF followed by CR counts as two breaks; only CR followed by LF counts as one, so b is
        // piece 2.
        QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QByteArray(",") << 2 << QByteArray("b");
        QTest::newRow("CR CR LF is two breaks") << QByteArray("a\r\r\nb") << QByteArray(",") << 2 << QByteArray("b");
        QTest::newRow("trailing CR adds no line") << QByteArray("a\r") << QByteArray(",") << 1 << QByteArray();
        // A delimiter just before a line break still counts, giving a, an empty piece, then b as
        // piece 2, unlike the trailing delimiter above.
        QTest::newRow("delimiter before LF: empty line")
            << QByteArray("a,\nb") << QByteArray(",") << 2 << QByteArray("b");
        QTest::newRow("CR before delimiter stays a lone CR")
            << QByteArray("a\r,b") << QByteArray(",") << 2 << QByteArray("b");
        // The delimiter can take the LF out of a CR LF pair; the CR left behind and the delimiter
        // count as two breaks, so c is piece 2.
        QTest::newRow("delimiter eating the LF of CR LF")
            << QByteArray("a\r\nbc") << QByteArray("\nb") << 2 << QByteArray("c");

        // An empty delimiter splits only at line breaks, so a,b stays whole and c on the next line
        // is piece 1.
        QTest::newRow("empty delimiter: lines") << QByteArray("a,b\r\nc") << QByteArray() << 1 << QByteArray("c");
        QTest::newRow("empty delimiter: no split") << QByteArray("a,b") << QByteArray() << 0 << QByteArray("a,b");

        // Nothing after a NUL is seen: ab is piece 0, and the later comma gives no piece 1.
        QTest::newRow("NUL ends the text") << QByteArray("ab\0c,d", 6) << QByteArray(",") << 0 << QByteArray("ab");
        QTest::newRow("nothing after NUL") << QByteArray("ab\0c,d", 6) << QByteArray(",") << 1 << QByteArray();
        QTest::newRow("NUL first") << QByteArray("\0a", 2) << QByteArray(",") << 0 << QByteArray();
        // A NUL used as the delimiter splits the text instead of ending it.
        QTest::newRow("NUL delimiter") << QByteArray("a\0b", 3) << QByteArray("\0", 1) << 1 << QByteArray("b");

        QTest::newRow("bytes above 127 kept")
            << QByteArray("\xe9t\xe9>x") << QByteArray(">") << 0 << QByteArray("\xe9t\xe9");
    }

    void splitItem() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, delimiter);
        QFETCH(int, piece);
        QFETCH(QByteArray, expected);
        QCOMPARE(array(kelvora::splitItem(bytes(text), bytes(delimiter), piece)), expected);
    }

    void fitWidth_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<char>("fill");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("store code padded") << QByteArray("0000") << 10 << ' ' << QByteArray("0000      ");
        // Blanks and control bytes leave both ends before padding: the text becomes ab, and two
        // dots bring it to width 4.
        QTest::newRow("trimmed first") << QByteArray(" \t\r\nab \n") << 4 << '.' << QByteArray("ab..");
        QTest::newRow("only blanks") << QByteArray("   ") << 3 << '*' << QByteArray("***");
        QTest::newRow("empty") << QByteArray() << 2 << '-' << QByteArray("--");
        QTest::newRow("exact width") << QByteArray("abcd") << 4 << ' ' << QByteArray("abcd");
        // Trimming happens before cutting, so the leading blanks do not use up the width.
        QTest::newRow("cut on the right") << QByteArray("  abcdef") << 3 << ' ' << QByteArray("abc");
        QTest::newRow("inner blanks kept") << QByteArray("a  b") << 5 << ' ' << QByteArray("a  b ");
        QTest::newRow("width 0") << QByteArray("abc") << 0 << ' ' << QByteArray();
        // A width of 0 or below gives empty text, whatever the fill.
        QTest::newRow("negative width") << QByteArray("abc") << -3 << ' ' << QByteArray();
        // The control bytes and the blank are trimmed but DEL is not, so a and DEL stay and one
        // fill byte makes three.
        QTest::newRow("control codes trimmed") << QByteArray(
                                                      "\x01\x1f"
                                                      "a\x7f\x20",
                                                      5)
                                               << 3 << '_' << QByteArray("a\x7f_");
        // Bytes above 127 count as text at either end and are kept.
        QTest::newRow("bytes above 127 not trimmed") << QByteArray("\xa0x\xff") << 4 << ' ' << QByteArray("\xa0x\xff ");
        // The NULs at both ends are trimmed as control bytes, so x is padded to a width of 2.
        QTest::newRow("NUL counts as control") << QByteArray("\0x\0", 3) << 2 << ' ' << QByteArray("x ");
    }

    void fitWidth() {
        QFETCH(QByteArray, text);
        QFETCH(int, width);
        QFETCH(char, fill);
        QFETCH(QByteArray, expected);
        QCOMPARE(array(kelvora::fitWidth(bytes(text), width, fill)), expected);
    }
};

QTEST_APPLESS_MAIN(TestPieces)
#include "test_pieces.moc"
