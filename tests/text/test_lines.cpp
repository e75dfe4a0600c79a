// A text from outside kept to one printable line.

#include <QtTest>
#include <string>

#include "text/lines.h"

class TestLines : public QObject {
    Q_OBJECT
private slots:
    void printableLine_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("plain") << QByteArray("/srv/pos/SALES.FDB") << QByteArray("/srv/pos/SALES.FDB");
        // Each CR and each LF becomes one blank, so a CR LF pair gives two blanks, not one.
        QTest::newRow("line ends") << QByteArray("a\r\nb\nc\rd") << QByteArray("a  b c d");
        // The escape and CR bytes become blanks while the bytes after them stay, so the result is
        // still a single line.
        QTest::newRow("a faked OK line") << QByteArray("0000\x1b[2K\rOK    all fine\x1b[0m")
                                         << QByteArray("0000 [2K OK    all fine [0m");
        // Tab, bell, backspace and DEL each become one blank and nothing is dropped, so the length
        // stays at eight bytes.
        QTest::newRow("tab, bell, backspace, DEL") << QByteArray("a\tb\ac\bd\x7f") << QByteArray("a b c d ");
        QTest::newRow("C1 as a byte of its own") << QByteArray(
                                                        "a\x9b"
                                                        "31mb\x85")
                                                 << QByteArray("a 31mb ");
        // A C1 code is blanked both as a lone byte and in its two-byte UTF-8 form, with one blank
        // for the pair.
        QTest::newRow("C1 in UTF-8") << QByteArray(
                                            "a\xc2\x9b"
                                            "31mb\xc2\x85")
                                     << QByteArray("a 31mb ");
        QTest::newRow("UTF-8 stays") << QByteArray("Caf\xc3\xa9 \xc2\xa0\xe2\x82\xac \xf0\x9f\x98\x80")
                                     << QByteArray("Caf\xc3\xa9 \xc2\xa0\xe2\x82\xac \xf0\x9f\x98\x80");
        // Bytes above 127 are kept whether they form UTF-8 or Latin-1.
        QTest::newRow("Latin-1 stays") << QByteArray("Caf\xe9 \xa0\xff") << QByteArray("Caf\xe9 \xa0\xff");
        QTest::newRow("a cut UTF-8 sequence") << QByteArray("a\xc2") << QByteArray("a\xc2");
        // Built with an explicit size of 3 so the NUL is part of the text; it becomes a blank
        // instead of ending the text.
        QTest::newRow("NUL") << QByteArray("a\0b", 3) << QByteArray("a b");
    }
    void printableLine() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, line);
        QCOMPARE(QByteArray::fromStdString(kelvora::printableLine(text.toStdString())), line);
    }
};

QTEST_APPLESS_MAIN(TestLines)
#include "test_lines.moc"
