// When a memo's head gives the listing's piece 1, whatever follows it.

#include <QtTest>

#include <string>

#include "cycle/retrv_memo_heads.h"
#include "statements/journal_listing.h"
#include "tests/support/test_support.h"
#include "text/pieces.h"

using namespace kelvora;
using namespace kelvora::db;
using namespace kelvora::sql;
using namespace kelvora::statements;
using namespace kelvora::cycle;

// Checks headGivesPieceOne, which decides from the first bytes of a memo whether splitItem(memo,
// ">", 1) can no longer change, and memoHeadListingLines, which builds the listing statement that
// fetches those first bytes. Table cases fix the answer for chosen heads, including a trailing CR,
// a NUL and an empty head. An exhaustive search over short texts checks that any head claimed as
// final gives the same piece 1 whatever bytes are appended, and a statement test compares the
// Plain and Guarded cast forms.
class TestListingMemoHead : public QObject {
    Q_OBJECT
private slots:
    void headGivesPieceOneCases_data();
    void headGivesPieceOneCases();
    void headNeverClaimsTooMuch();
    void statementReadsHead();
};

void TestListingMemoHead::headGivesPieceOneCases_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("gives");
    // A second '>' after the first line closes piece 1, so the head is enough.
    QTest::newRow("send memo") << QByteArray("> START SEND 02/05/2005 09:05:07 AM\r\n> Tra") << true;
    // Only one '>' has been seen, so later bytes could still extend piece 1.
    QTest::newRow("one marker") << QByteArray("> START SEND 02/05/2005") << false;
    QTest::newRow("no marker, one line") << QByteArray("first line without it") << false;
    QTest::newRow("no marker, two lines") << QByteArray("first\nsecond\nthi") << true;
    // A CR as the final byte is undecided because an LF may follow it, whereas ">abc\r" is already
    // final.
    QTest::newRow("CR last: LF may follow") << QByteArray("abc\r") << false;
    QTest::newRow("CR LF then piece") << QByteArray("abc\r\nxy>") << true;
    QTest::newRow("CR ends piece 1") << QByteArray(">abc\r") << true;
    QTest::newRow("NUL") << QByteArray("abc\0def", 7) << true;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestListingMemoHead::headGivesPieceOneCases() {
    QFETCH(QByteArray, head);
    QFETCH(bool, gives);
    QCOMPARE(headGivesPieceOne(std::string_view(head.constData(), std::size_t(head.size()))), gives);
}

// Every head of up to six bytes over the bytes that matter, with every
// continuation of up to three: a head that claims piece 1 agrees with the
// whole memo.
void TestListingMemoHead::headNeverClaimsTooMuch() {
    // The five bytes are the characters the cases above turn on.
    const char alphabet[] = {'a', '>', '\r', '\n', '\0'};
    auto text = [&](unsigned code, int length) {
        std::string t;
        // Writes code in base 5, lowest digit first: code 7 with length 2 gives alphabet[2] then
        // alphabet[1], that is "\r>".
        for (int i = 0; i < length; ++i, code /= 5) t += alphabet[code % 5];
        return t;
    };
    long claimed = 0;
    // hc is 5 to the power hl, so heads of length 0 to 6 give 1+5+25+125+625+3125+15625 = 19,531
    // heads.
    for (int hl = 0, hc = 1; hl <= 6; ++hl, hc *= 5) {
        for (unsigned h = 0; h < unsigned(hc); ++h) {
            const std::string head = text(h, hl);
            if (!headGivesPieceOne(head)) continue;
            ++claimed;
            const std::string piece = splitItem(head, ">", 1);
            // Each claimed head gets 5+25+125 = 155 continuations of one to three bytes, and piece
            // 1 must stay the same for every one.
            for (int cl = 1, cc = 5; cl <= 3; ++cl, cc *= 5)
                for (unsigned c = 0; c < unsigned(cc); ++c) QCOMPARE(splitItem(head + text(c, cl), ">", 1), piece);
        }
    }
    // Guards against a check that passes because almost no head was ever claimed.
    QVERIFY(claimed > 1000);
}

void TestListingMemoHead::statementReadsHead() {
    // Both forms share these lines; only the select line differs.
    const std::vector<std::string> rest{
        "From Stk_PERIOD_CLOSE P",  "Where S_PERIOD='T'",       "And S_STORE='0000'",
        "And S_DATE>='05/01/2005'", "And S_DATE<='05/31/2005'", "ORDER by S_DATE",
    };
    auto expected = [&](const std::string& select) {
        std::vector<std::string> lines{select};
        lines.insert(lines.end(), rest.begin(), rest.end());
        return lines;
    };
    QCOMPARE(memoHeadListingLines("0000", {2005, 5, 1}, {2005, 5, 31}, HeadCast::Plain),
             expected("Select P.*, Cast(P.S_MEMO As Varchar(1025))"));
    // The guarded form casts the whole memo only up to 1024 octets and otherwise casts its first
    // 1025 bytes, so the cast never receives more than 1025 bytes.
    QCOMPARE(memoHeadListingLines("0000", {2005, 5, 1}, {2005, 5, 31}, HeadCast::Guarded),
             expected("Select P.*, Case When Octet_Length(P.S_MEMO) <= 1024 Then Cast(P.S_MEMO As Varchar(1025)) Else "
                      "Cast(Substring(P.S_MEMO From 1 For 1025) As Varchar(1025)) End"));
}

QTEST_GUILESS_MAIN(TestListingMemoHead)
#include "test_listing_memo_head.moc"
