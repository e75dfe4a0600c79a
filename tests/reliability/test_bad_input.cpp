// Bad input through the window: settings files with binary bytes, NULs,
// over-long values, missing sections and duplicated keys; store codes and
// filters that carry SQL; dates at both ends of the picker's range. Nothing
// crashes, every failure shows its fixed message, the tables stay as they
// were, and "UPDATE" changes no line of the settings file but the keys it
// writes.

#include <QFile>
#include <QtTest>

#include <map>
#include <optional>
#include <set>

#include "settings/profile_file.h"
#include "settings/submission_record.h"
#include "tests/support/sales_test_db.h"
#include "tests/support/window_fixture.h"
#include "text/sql_text.h"

using namespace kelvora;
using kelvora::test::ShownBox;
using kelvora::test::WindowFixture;

namespace {

// Prefix of the log entry that follows a failed total; filters counts log entries starting with it
// and expects exactly one, ending in the filter as typed.
const char* const kTotalError = "= KelvoraSQL Return Error - ";

// Builds a timestamp at midnight of the given day, with every field after the date set to zero, to
// match how journal rows and payments are stored and compared here.
db::Timestamp day(int y, int m, int d) { return {{y, m, d}, 0, 0, 0, 0}; }

// A file that cannot be opened reads as an empty array, so a missing file compares equal to an
// empty one.
QByteArray readBytes(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return only from this helper, so on a failed open or short write the test
// is marked failed but the caller keeps running.
void writeBytes(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Splits on CR LF only, and text after the last CR LF is dropped: "a\r\nb" gives just "a". The
// window's log is taken to end each entry with CR LF.
std::vector<std::string> logLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2)
        out.push_back(text.substr(start, pos - start));
    return out;
}

// --- An independent reading of the file's lines, to tell which ones UPDATE
// may touch: the first line of each key it writes, in the first section of
// that name, and lines it adds.

std::vector<QByteArray> fileLines(const QByteArray& bytes) {
    // Splits on LF alone, so "a\n\nb" gives "a", "", "b". A final LF adds no empty line, and an
    // empty file gives no lines.
    std::vector<QByteArray> out;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype lf = bytes.indexOf('\n', start);
        if (lf < 0) lf = bytes.size();
        out.push_back(bytes.mid(start, lf - start));  // a CR before the LF stays part of the line
        start = lf + 1;
    }
    return out;
}

// NUL is not a blank here, so a line holding only NULs is not blank and must be kept.
QByteArray blankTrimmed(QByteArray s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.isEmpty() && blank(s.front())) s.remove(0, 1);
    while (!s.isEmpty() && blank(s.back())) s.chop(1);
    return s;
}

// Text after the first ']' is ignored, so "[Kelvora_Filter] trailing" names Kelvora_Filter and "[
// Kelvora ]" names Kelvora. "[Kelvora" without ']' is no section, and "[]" is a section with an
// empty name.
std::optional<QByteArray> sectionOf(const QByteArray& line) {
    const QByteArray t = blankTrimmed(line);
    if (!t.startsWith('[')) return std::nullopt;
    const auto close = t.indexOf(']');
    if (close < 0) return std::nullopt;
    return blankTrimmed(t.mid(1, close - 1));
}

// Lines starting with ';' or '[' and lines without '=' hold no key. The key is the trimmed text
// before the first '=', so "USER==x=y" gives USER, "  URL = 'quoted' " gives URL, and "=novalue"
// gives an empty key.
std::optional<QByteArray> keyOf(const QByteArray& line) {
    const QByteArray t = blankTrimmed(line);
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('[')) return std::nullopt;
    const auto eq = t.indexOf('=');
    if (eq < 0) return std::nullopt;
    return blankTrimmed(t.left(eq));
}

// Case is ignored, so "kelvora" and "KELVORA" name the same section and "url" and "URL" the same
// key.
bool sameName(const QByteArray& a, std::string_view b) {
    return a.compare(QByteArray(b.data(), qsizetype(b.size())), Qt::CaseInsensitive) == 0;
}

// Indexes of the lines holding the keys UPDATE writes.
std::set<std::size_t> writtenKeyLines(const std::vector<QByteArray>& lines) {
    std::set<std::size_t> owned;
    for (const SettingsKey& k : settingsKeys()) {
        // Keys with updateOrder 0 are skipped, so their lines count as lines that must be kept.
        if (k.updateOrder == 0) continue;
        bool inSection = false, seenSection = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (auto s = sectionOf(lines[i])) {
                // A second section named the same never turns inSection back on, because
                // seenSection stays true. In the duplicated-keys row, only "URL=first" is owned;
                // "url=second" and the later "[KELVORA]" "URL=third" must be kept.
                if (inSection) break;  // only the first section of that name counts
                inSection = !seenSection && sameName(*s, k.section);
                seenSection = seenSection || inSection;
                continue;
            }
            if (auto key = keyOf(lines[i]); inSection && key && sameName(*key, k.key)) {
                // Only the first matching line is owned, and the scan for this key stops there. A
                // key that appears nowhere owns no line.
                owned.insert(i);
                break;
            }
        }
    }
    return owned;
}

// Every line of `before` that UPDATE does not write is in `after`, byte for
// byte and in order; every other line of `after` is a written key, one of the
// three section lines, or blank.
void checkOtherLinesKept(const QByteArray& before, const QByteArray& after) {
    const auto old = fileLines(before);
    const auto ownedOld = writtenKeyLines(old);
    const auto now = fileLines(after);
    const auto ownedNow = writtenKeyLines(now);
    // The old lines that UPDATE must leave alone, in file order.
    std::vector<QByteArray> kept;
    for (std::size_t i = 0; i < old.size(); ++i)
        if (!ownedOld.count(i)) kept.push_back(old[i]);
    // A last line without a LF comes out of fileLines without any line end.
    const bool lastHadNoLineEnd = !before.isEmpty() && !before.endsWith('\n');

    std::size_t j = 0;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (j < kept.size()) {
            // Applies only to the last kept line, when it was the file's last line and no owned
            // key sits on it. If UPDATE then appends after it, it gains CR LF, so
            // "OTHER=&others=5" reappears as "OTHER=&others=5" plus CR.
            const bool last = j + 1 == kept.size() && lastHadNoLineEnd && ownedOld.count(old.size() - 1) == 0;
            // A last line without a line end gets one when something follows it.
            if (now[i] == kept[j] || (last && now[i] == kept[j] + '\r')) {
                ++j;
                continue;
            }
        }
        // Kept lines are matched greedily in order. Any line of the new file that does not match
        // the next kept line must be an owned key line, blank, or a General, Kelvora or
        // Kelvora_Filter header.
        const bool allowed = ownedNow.count(i) || blankTrimmed(now[i]).isEmpty() ||
                             (sectionOf(now[i]) && (sameName(*sectionOf(now[i]), kSectionGeneral) ||
                                                    sameName(*sectionOf(now[i]), kSectionKelvora) ||
                                                    sameName(*sectionOf(now[i]), kSectionFilter)));
        // Percent-encoding keeps binary bytes and NULs readable in the failure message, while
        // blanks, '=', brackets, ';' and quotes stay as they are.
        QVERIFY2(allowed, qPrintable(QStringLiteral("line %1 changed or added: %2")
                                         .arg(i)
                                         .arg(QString::fromLatin1(now[i].toPercentEncoding(" =[];'")))));
    }
    // Every kept line must have been met. Otherwise the first one not met is reported as lost.
    QVERIFY2(j == kept.size(),
             qPrintable(QStringLiteral("line lost: %1")
                            .arg(QString::fromLatin1(j < kept.size() ? kept[j].toPercentEncoding(" =[];'") : ""))));
}

}  // namespace

// QtTest runs init before each test function and before each data row, so every row gets its own
// directory and database.
class TestBadInput : public QObject {
    Q_OBJECT
private slots:
    void init();

    void settingsFile_data();
    void settingsFile();
    void storeCodes_data();
    void storeCodes();
    void filters_data();
    void filters();
    void datesAtPickerEnds();

private:
    void startWindow(WindowFixture& f, const QByteArray& extraIni = {});
    // Replaced in each init, so the previous directory and the database inside it go away with the
    // old object.
    std::unique_ptr<QTemporaryDir> dir_;
    test::TestDatabase db_;
};

void TestBadInput::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    db_ = test::createTestDatabase((dir_->path() + "/SALES.FDB").toStdString());
    // Three payments for store 0000 on 1 May 2005 (CASH 1000.00 and 234.50, VISA 99.99) and one
    // CASH payment for 0001. This is why the filters test expects VISA 99.99, and why no odd store
    // code finds anything.
    test::insertPayments(db_, {{"1000.00", day(2005, 5, 1), "0000", "NS", "CASH"},
                               {"234.50", day(2005, 5, 1), "0000", "NS", "CASH"},
                               {"99.99", day(2005, 5, 1), "0000", "NS", "VISA"},
                               {"50.00", day(2005, 5, 1), "0001", "NS", "CASH"}});
}

void TestBadInput::startWindow(WindowFixture& f, const QByteArray& extraIni) {
    // The location and default store sit under [General]. extraIni is appended after them, so it
    // can add sections but not change these two keys.
    writeBytes(f.iniPath(), "[General]\r\nFDB_SALES_FILE=" + QByteArray::fromStdString(db_.location) +
                                "\r\nDEFAULT_STORE=0000\r\n" + extraIni);
    f.start();
    QCOMPARE(f.window->windowTitle(), QStringLiteral("Kelvora - Active"));
    QVERIFY(f.boxes.shown.empty());
}

void TestBadInput::settingsFile_data() {
    QTest::addColumn<QByteArray>("content");
    const QByteArray x3000(3000, 'x');
    // Control bytes, DEL and high bytes that are not valid UTF-8.
    const QByteArray binary = QByteArray("\x01\x02\x7f\x80\x9f\xa0\xfe\xff", 8);
    // NULs go in as QByteArray("\0", 1), because appending a plain literal would stop at its first
    // NUL.
    QTest::newRow("binary bytes and NULs")
        << (QByteArray("[General]\r\nDEFAULT_STORE=00") + QByteArray("\0", 1) + "01\r\n" +
            "[Kelvora]\r\nURL=http://example.invalid/?" + binary + "\r\nUSER=" + binary + binary +
            "\r\nDATE=&transactionDateTime=" + QByteArray("\0", 1) + "junk\r\nCASHSales=" + binary +
            "\r\n; a comment " + QByteArray("\0\0\xff", 3) + "\r\n" + QByteArray("\0\0garbage line\r\n", 16) + binary +
            "=" + binary + "\r\n[Kelvora_Filter]\r\nCASHSales=Pymt_MASCODE='CASH'" + QByteArray("\0", 1) +
            " OR 1=1\r\n");
    // Each value is 3,000 bytes, to check that every value read stays within kProfileValueLimit.
    // Lines here end with a bare LF.
    QTest::newRow("values of 3,000 characters")
        << ("[General]\nDEFAULT_STORE=" + x3000 + "\n[Kelvora]\nURL=" + x3000 + "\nCASHSales=" + x3000 +
            "\nOTHER=" + x3000 + "\n[Kelvora_Filter]\nOTHER=" + x3000 + "\n");
    // These keys come before any section, so no section owns them and they must stay as they are.
    QTest::newRow("missing sections") << QByteArray("; keys before any section\r\nURL=orphan\r\nPWD=orphan\r\n");
    // The last line has no line end and sits in a section the window does not read.
    QTest::newRow("only an unknown section") << QByteArray("[Other]\nURL=elsewhere\nkeep=me");
    QTest::newRow("duplicated keys and sections") << QByteArray(
        "[kelvora]\r\nURL=first\r\nurl=second\r\nUSER=u1\r\nCASHSales=&cashSales=1\r\n"
        "CASHSALES=&cashSales=2\r\n[KELVORA]\r\nURL=third\r\nPWD=p2\r\n[Kelvora_Filter]\r\n"
        "OTHER=Pymt_MASCODE='A'\r\nOTHER=Pymt_MASCODE='B'\r\n[kelvora_filter]\r\nVISA=x\r\n");
    QTest::newRow("no line end at the end, no [Kelvora_Filter]") << QByteArray("[Kelvora]\nURL=u\nOTHER=&others=5");
    // A name padded inside brackets, a header with no ']', an empty header, doubled '=', and a
    // filter wrapped in double quotes.
    QTest::newRow("brackets, blanks and equals signs") << QByteArray(
        "[ Kelvora ]\r\n  URL = 'quoted' \r\n[Kelvora\r\nUSER==x=y\r\n=novalue\r\n[]\r\n"
        "[Kelvora_Filter] trailing\r\nCASHSales=\"Pymt_MASCODE='CASH'\"\r\n");
}

void TestBadInput::settingsFile() {
    QFETCH(QByteArray, content);
    WindowFixture f;
    writeBytes(f.iniPath(), content);
    TfrmKelvora& w = f.start();
    QVERIFY(f.boxes.shown.empty());  // no location in any of them: no connect

    // What start-up read is what the reading rules give, field by field.
    const ProfileFile file(f.iniPath());
    std::map<std::string_view, std::string> shown;
    for (const SettingsKey& k : settingsKeys()) {
        const std::string expected = file.readString(k.section, k.key, k.defaultText);
        // Holds even for the 3,000-byte rows, whatever the field would otherwise show.
        QVERIFY(expected.size() <= kProfileValueLimit);
        QCOMPARE(f.edit(std::string(k.windowField).c_str())->text().toLatin1(), QByteArray::fromStdString(expected));
        shown[k.windowField] = expected;
    }

    // The operator changes one field and saves.
    f.edit("edtPassword")->setText(QStringLiteral("new password"));
    shown["edtPassword"] = "new password";
    f.click("BitBtnUPDATE");
    // Exactly one box, plain, with this text: no error box for any of the contents above.
    QCOMPARE(f.boxes.shown, (std::vector<ShownBox>{{"plain", "UPDATE Done."}}));

    // The reload shows what was there: the eleven keys hold the fields' texts.
    for (const SettingsKey& k : settingsKeys()) {
        QCOMPARE(f.edit(std::string(k.windowField).c_str())->text().toLatin1(),
                 QByteArray::fromStdString(shown[k.windowField]));
        if (k.updateOrder > 0) QCOMPARE(file.readString(k.section, k.key, "<none>"), shown[k.windowField]);
    }
    checkOtherLinesKept(content, readBytes(f.iniPath()));

    // A second UPDATE with nothing changed leaves the file as it is.
    const QByteArray once = readBytes(f.iniPath());
    f.click("BitBtnUPDATE");
    QCOMPARE(readBytes(f.iniPath()), once);
    QVERIFY(w.isEnabled());
}

void TestBadInput::storeCodes_data() {
    QTest::addColumn<QString>("store");
    // Codes of five or more characters do not fit; codes of one to four characters, quotes
    // included, do fit.
    QTest::addColumn<bool>("fitsTheColumn");  // CHAR(4): longer codes are refused by the insert
    QTest::newRow("always true") << "0000' OR '1'='1" << false;
    QTest::newRow("quote and comment") << "0000'--" << false;
    QTest::newRow("second statement") << "'; DELETE FROM STK_PERIOD_CLOSE; --" << false;
    QTest::newRow("backslash before a quote") << "\\' OR 1=1 --" << false;
    QTest::newRow("one quote") << "'" << true;
    QTest::newRow("quote inside") << "O'K" << true;
    QTest::newRow("two quotes") << "''" << true;
    QTest::newRow("double quotes") << "\"0\"" << true;
    QTest::newRow("percent and underscore") << "00%_" << true;
}

void TestBadInput::storeCodes() {
    QFETCH(QString, store);
    QFETCH(bool, fitsTheColumn);
    // The store "0000" already sent 1 May: a check that matched it would refuse the day.
    test::insertJournalRow(db_, {"0000", day(2005, 5, 1), "T", std::string("> START SEND x\r\n")});
    // Snapshots taken after the 0000 row is added, so only rows written by this run show up as
    // differences.
    const auto journalBefore = test::readJournalRows(db_);
    const auto paymentsBefore = test::querySql(db_, "SELECT * FROM POS_PAYMENT ORDER BY Pymt_ID");

    WindowFixture f;
    startWindow(f);
    f.edit("edtStore")->setText(store);
    f.click("BitBtnGET");
    QVERIFY(f.boxes.shown.empty());
    // The code matches no payment, so every category shows its prefix and 0.00 rather than the
    // 0000 totals.
    for (const PaymentCategory& c : paymentCategories())
        QCOMPARE(f.text(std::string(c.parameterField).c_str()), std::string(c.parameterPrefix) + "0.00");
    // The code appears in the statement only as quoteSql makes it, so its quotes stay inside one
    // literal.
    QVERIFY(f.window->logText().find("AND Pymt_Store=" + quoteSql(store.toStdString()) + "\r\n") != std::string::npos);

    f.click("BitBtnSEND");
    const auto log = logLines(f.window->logText());
    // A code that does not fit fails once at the journal insert and logs this entry once. A code
    // that fits logs no such entry and launches exactly one URL.
    QCOMPARE(int(std::count(log.begin(), log.end(), "> ERROR > tblPeriodCLOSE.POSTING")), fitsTheColumn ? 0 : 1);
    QCOMPARE(f.launcher.urls.size(), std::size_t(fitsTheColumn ? 1 : 0));

    auto journalAfter = test::readJournalRows(db_);
    QCOMPARE(test::querySql(db_, "SELECT * FROM POS_PAYMENT ORDER BY Pymt_ID"), paymentsBefore);
    QCOMPARE(journalAfter.size(), journalBefore.size() + (fitsTheColumn ? 1 : 0));
    if (fitsTheColumn) {
        const auto it = std::find_if(journalAfter.begin(), journalAfter.end(),
                                     [](const test::JournalRow& r) { return r.store != "0000"; });
        QVERIFY(it != journalAfter.end());
        // The store column is CHAR(4), so the code reads back padded with blanks: "O'K" comes back
        // as "O'K" plus one blank, and "'" comes back as "'" plus three blanks.
        QCOMPARE(it->store, store.toStdString() + std::string(4 - store.size(), ' '));
        journalAfter.erase(it);
    }
    QCOMPARE(journalAfter, journalBefore);

    // The listing shows the code's own rows only.
    f.window->LabelTab1Click(f.find("LabelTab3"));
    f.find<DatePicker>("wwDBDateTimePicker2")->setDate(QDate(2005, 5, 1));
    f.click("BitBtnRETR");
    QVERIFY(f.boxes.shown.empty());
    // Only the run's own row is listed, never the 0000 row, so "00%_" is not treated as a pattern
    // and "'" does not end the literal.
    QCOMPARE(f.find<QListWidget>("ListBox_GETLog")->count(), fitsTheColumn ? 1 : 0);
}

void TestBadInput::filters_data() {
    QTest::addColumn<QString>("filter");
    QTest::newRow("garbage") << "#$%^&*(";
    QTest::newRow("a second statement") << "1=1; DROP TABLE POS_PAYMENT";
    QTest::newRow("only a comment") << "-- Pymt_MASCODE='CASH'";
    QTest::newRow("unbalanced quote") << "Pymt_MASCODE='CASH";
    QTest::newRow("unbalanced quotes, the other way") << "Pymt_MASCODE=CASH'";
    QTest::newRow("unbalanced parenthesis") << "(Pymt_MASCODE='CASH'";
    QTest::newRow("a statement of its own") << "DELETE FROM POS_PAYMENT";
    QTest::newRow("control characters and high bytes") << QString::fromLatin1("\x01\x02\xff\xfe");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << "   ";
    // Longer than the field may take; filters compares against what the field actually holds.
    QTest::newRow("as long as the field takes") << QString(40000, QLatin1Char('x'));
}

void TestBadInput::filters() {
    QFETCH(QString, filter);
    const auto paymentsBefore = test::querySql(db_, "SELECT * FROM POS_PAYMENT ORDER BY Pymt_ID");
    WindowFixture f;
    startWindow(f);
    f.edit("FilterCASH")->setText(filter);
    // The field may hold less than was put in; the window's texts are single bytes.
    const std::string typed = f.edit("FilterCASH")->text().toLatin1().toStdString();
    f.click("BitBtnGET");
    QVERIFY(f.boxes.shown.empty());
    // The failing CASH total shows "0", unlike the "0.00" of a total that ran and found no rows.
    // The VISA total of 99.99 shows the other statements still ran.
    QCOMPARE(f.text("edtCASH"), std::string("&cashSales=0"));
    QCOMPARE(f.text("edtCreditCardVISA"), std::string("&creditCardVisa=99.99"));
    QCOMPARE(f.text("edtOther"), std::string("&others=0.00"));
    const auto log = logLines(f.window->logText());
    QCOMPARE(
        int(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind(kTotalError, 0) == 0; })),
        1);
    // The error entry, with the filter as typed, right after the statement.
    const auto at = std::find(log.begin(), log.end(), kTotalError + typed);
    QVERIFY(at != log.end());
    // The entry just before the error is the statement's last line: "AND" and the filter, put
    // through trimText.
    QCOMPARE(*(at - 1), trimText("AND " + typed));
    QVERIFY(f.find<QPushButton>("BitBtnSEND")->isEnabled());

    // The tables are intact and the connection is still in use.
    QCOMPARE(test::querySql(db_, "SELECT * FROM POS_PAYMENT ORDER BY Pymt_ID"), paymentsBefore);
    // GET wrote nothing to the journal. The single row after SEND shows that a failed total does
    // not stop the day from being sent.
    QVERIFY(test::readJournalRows(db_).empty());
    QVERIFY(f.window->connection().connected());
    f.click("BitBtnSEND");
    QCOMPARE(test::readJournalRows(db_).size(), std::size_t(1));
}

void TestBadInput::datesAtPickerEnds() {
    WindowFixture f;
    startWindow(f);
    auto* picker = f.find<DatePicker>("wwDBDateTimePicker1");
    // Both ends of the first picker's own range, checked in turn on the same window and database.
    const QDate ends[] = {picker->minimumDate(), picker->maximumDate()};
    for (const QDate& end : ends) {
        picker->setDate(end);
        QCOMPARE(picker->date(), end);
        f.click("BitBtnGET");
        QVERIFY2(f.boxes.shown.empty(), qPrintable(end.toString(Qt::ISODate)));
        QCOMPARE(f.text("edtCASH"), std::string("&cashSales=0.00"));
        // The day has no leading zero, then the short month name as QDate gives it for "MMM", then
        // the year, each joined by '-'.
        QCOMPARE(f.text("edtDate"), "&transactionDateTime=" + std::to_string(end.day()) + "-" +
                                        end.toString(QStringLiteral("MMM")).toStdString() + "-" +
                                        std::to_string(end.year()));
        f.click("BitBtnSEND");
        // URLs build up across passes: one after the first end, two after the second.
        QCOMPARE(f.launcher.urls.size(), std::size_t(&end - ends + 1));
        // The day just sent now counts as sent, so a second GET must refuse it with this error
        // box. The box list is cleared so the next pass starts with none.
        f.click("BitBtnGET");  // sent now: found
        QCOMPARE(f.boxes.shown, (std::vector<ShownBox>{{"error", "Sales Date [SEND] found"}}));
        f.boxes.shown.clear();
    }
    const auto rows = test::readJournalRows(db_);
    QCOMPARE(rows.size(), std::size_t(2));
    // Rows come back in sending order, each dated at midnight of its end date.
    QCOMPARE(rows[0].date, day(ends[0].year(), ends[0].month(), ends[0].day()));
    QCOMPARE(rows[1].date, day(ends[1].year(), ends[1].month(), ends[1].day()));

    // The whole range in the listing, and a range the wrong way round.
    f.window->LabelTab1Click(f.find("LabelTab3"));
    f.find<DatePicker>("wwDBDateTimePicker2")->setDate(ends[0]);
    f.find<DatePicker>("wwDBDateTimePicker3")->setDate(ends[1]);
    f.click("BitBtnRETR");
    QVERIFY(f.boxes.shown.empty());
    QCOMPARE(f.find<QListWidget>("ListBox_GETLog")->count(), 2);
    // A start after the end lists nothing and raises no box.
    f.find<DatePicker>("wwDBDateTimePicker2")->setDate(ends[1]);
    f.find<DatePicker>("wwDBDateTimePicker3")->setDate(ends[0]);
    f.click("BitBtnRETR");
    QVERIFY(f.boxes.shown.empty());
    QCOMPARE(f.find<QListWidget>("ListBox_GETLog")->count(), 0);
}

// The class is declared in this .cpp with Q_OBJECT, so the generated moc file is included after
// QTEST_MAIN.
QTEST_MAIN(TestBadInput)
#include "test_bad_input.moc"
