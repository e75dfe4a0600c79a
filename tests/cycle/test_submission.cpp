// "SEND" against a real embedded database: the log, the journal row, the
// browser start and what a failure leaves behind.

#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cycle/retrv.h"
#include "cycle/send.h"
#include "firebird/firebird_client.h"
#include "sql/sql_connection.h"
#include "sql/sql_query.h"
#include "statements/get_sales.h"
#include "statements/journal_insert.h"
#include "statements/journal_listing.h"
#include "tests/support/recording_launcher.h"
#include "tests/support/sales_test_db.h"
#include "tests/support/test_support.h"

using namespace kelvora;
using kelvora::cycle::SendInput;
using Fields = std::array<std::string, kSubmissionFieldCount>;

namespace {

// Line 1 and line 13 each read the clock: the second reading differs.
class SteppingClock final : public IClock {
public:
    // Returns the given times in order and repeats the last one once they run out.
    explicit SteppingClock(std::vector<LocalDateTime> times) : times_(std::move(times)) {}
    LocalDateTime now() const override {
        // The std::min clamp makes any extra reading reuse the final time instead of indexing past
        // the end.
        const LocalDateTime t = times_[std::min(next_, times_.size() - 1)];
        ++next_;
        return t;
    }

private:
    std::vector<LocalDateTime> times_;
    // Mutable because now() is const yet must advance between readings.
    mutable std::size_t next_ = 0;
};

// Records what send does to its view: log lines, how often the log was cleared, how often the
// ignore flag was read, and how many lines existed at that read.
class RecordingView final : public cycle::ISendView {
public:
    std::vector<std::string> log;
    bool ignore = false;
    // Starts true so that a call to disableSend can be seen.
    bool sendEnabled = true;
    int clears = 0;
    mutable int ignoreReads = 0;
    // Set at each read of the ignore flag, so a test can show the flag is read only after the memo
    // lines are logged.
    mutable std::size_t linesWhenIgnoreRead = 0;

    void addToLog(const std::string& text) override { log.push_back(text); }
    void clearLog() override {
        log.clear();
        ++clears;
    }
    bool ignoreDateFound() const override {
        ++ignoreReads;
        linesWhenIgnoreRead = log.size();
        return ignore;
    }
    void disableSend() override { sendEnabled = false; }
};

const CalendarDate kSalesDate{2005, 5, 1};
// The first clock reading, shown in the START SEND line.
const LocalDateTime kStart{{2005, 5, 2}, 9, 5, 7};
// The second clock reading, shown in the END line as 01:00:09 PM.
const LocalDateTime kEnd{{2005, 5, 2}, 13, 0, 9};
// The first field; the other nine are appended to it.
const std::string kServiceUrl = "http://sales.kelvora.example/SubmitSales.asmx/SubmitSalesTransaction?";

// The fields as a "GET Sales" run leaves them.
Fields gotSalesFields() {
    return {kServiceUrl,
            "userName=YR34418054",
            "&password=70261384",
            "&transactionDateTime=1-May-2005",
            "&cashSales=1234.50",
            "&creditCardVisa=200.00",
            "&creditCardMaster=0.00",
            "&creditCardAmex=15.25",
            "&creditCardOthers=0.00",
            "&others=7.10"};
}

// The ten fields run together with nothing inserted between them.
const std::string kGotSalesUrl = kServiceUrl +
                                 "userName=YR34418054&password=70261384&transactionDateTime=1-May-2005"
                                 "&cashSales=1234.50&creditCardVisa=200.00&creditCardMaster=0.00"
                                 "&creditCardAmex=15.25&creditCardOthers=0.00&others=7.10";

// Lines 1 to 11 for those fields; no user, password or transaction date.
const std::vector<std::string> kMemoLines = {
    "> START SEND 02/05/2005 09:05:07 AM",
    "> Transaction Date 1-May-2005",
    ">",
    ">" + kServiceUrl,
    ">",
    ">&cashSales=1234.50",
    ">&creditCardVisa=200.00",
    ">&creditCardMaster=0.00",
    ">&creditCardAmex=15.25",
    ">&creditCardOthers=0.00",
    ">&others=7.10",
};
// Logged just before the end line in every sendOutcomes row that expects an error, whether the
// insert or the browser failed.
const std::string kErrorLine = "> ERROR > tblPeriodCLOSE.POSTING";
const std::string kEndLine = "> END 02/05/2005 01:00:09 PM";

// Puts CRLF after every line, including the last. The journal memo is expected to be stored in
// this form.
std::string memoOf(const std::vector<std::string>& lines) {
    std::string memo;
    for (const auto& l : lines) memo += l + "\r\n";
    return memo;
}

// The journal row's date: the sales day with a zero time.
db::Timestamp midnight(CalendarDate d) { return db::Timestamp{d, 0, 0, 0, 0}; }

// Joins lines as Latin-1 so each byte stays one character and a failed comparison prints the whole
// log.
QString show(const std::vector<std::string>& lines) {
    QStringList out;
    for (const auto& l : lines) out << QString::fromLatin1(l.c_str());
    return out.join('\n');
}

}  // namespace

// Each test gets a fresh temporary folder, database, connection, prepared journal insert, view and
// launcher, through init and cleanup.
class TestSubmission : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    test::TestDatabase db_;
    std::unique_ptr<sql::SqlConnection> connection_;
    std::unique_ptr<sql::SqlStatement> insert_;
    RecordingView view_;
    test::RecordingLauncher launcher_;
    RegionalSettings regional_ = RegionalSettings::englishUnitedStates();

    // The prepared insert is released before its connection is closed. It is then prepared again
    // against the new location.
    void connectTo(const std::string& location) {
        if (insert_) insert_.reset();
        if (connection_) connection_->close();
        connection_ = std::make_unique<sql::SqlConnection>(firebird::makeFirebirdClient());
        connection_->setParameterList(sql::connectParameterList(location));
        insert_ = std::make_unique<sql::SqlStatement>(*connection_, statements::journalInsertLines());
    }

    // A new clock per run means every send starts at kStart and ends at kEnd.
    void send(const SendInput& input) {
        const SteppingClock clock({kStart, kEnd});
        cycle::send(*insert_, input, view_, launcher_, regional_, clock);
    }

    std::vector<test::JournalRow> journal() { return test::readJournalRows(db_); }

private slots:
    // Every test starts from an empty database and a view that still holds an earlier "GET Sales"
    // log.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        if (!dir_->isValid()) kelvora::test::skipAll("no temporary folder");
        try {
            db_ = test::createTestDatabase(dir_->filePath("sales.fdb").toStdString());
        } catch (const std::exception& e) {
            kelvora::test::skipAll(e.what());
        }
        connectTo(db_.location);
        view_ = RecordingView{};
        // What the last "GET Sales" logged: "SEND" starts the log afresh.
        view_.log = {"> START 02/05/2005 09:01:00 AM", "< END 02/05/2005 09:01:01 AM"};
        launcher_ = test::RecordingLauncher{};
    }

    // Releases the statement, then the connection, and only then the folder, so the database files
    // are removed after they are closed.
    void cleanup() {
        insert_.reset();
        if (connection_) connection_->close();
        connection_.reset();
        dir_.reset();
    }

    // Stores shorter than four characters are stored padded with blanks ("01" becomes "01  ").
    // Five characters give no row, no browser and an error. With the ignore flag, no row is
    // written but the browser still opens, even without a database. Without the flag, a missing
    // database gives an error and no browser. A refusing browser leaves the row and logs an error.
    void sendOutcomes_data() {
        QTest::addColumn<bool>("ignore");
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<bool>("databaseMissing");
        QTest::addColumn<bool>("browserRefuses");
        QTest::addColumn<bool>("expectRow");
        QTest::addColumn<QByteArray>("storedAs");
        QTest::addColumn<bool>("expectBrowser");
        QTest::addColumn<bool>("expectError");

        //                                 ignore  store      missing refuses row    stored    browser error
        QTest::newRow("sent") << false << QByteArray("0000") << false << false << true << QByteArray("0000") << true
                              << false;
        QTest::newRow("short store") << false << QByteArray("01") << false << false << true << QByteArray("01  ")
                                     << true << false;
        QTest::newRow("empty store") << false << QByteArray("") << false << false << true << QByteArray("    ") << true
                                     << false;
        QTest::newRow("ignore date found")
            << true << QByteArray("0000") << false << false << false << QByteArray() << true << false;
        QTest::newRow("store too long") << false << QByteArray("00001") << false << false << false << QByteArray()
                                        << false << true;
        QTest::newRow("database missing")
            << false << QByteArray("0000") << true << false << false << QByteArray() << false << true;
        QTest::newRow("ignored, db missing")
            << true << QByteArray("0000") << true << false << false << QByteArray() << true << false;
        QTest::newRow("browser refuses") << false << QByteArray("0000") << false << true << true << QByteArray("0000")
                                         << true << true;
    }

    void sendOutcomes() {
        QFETCH(bool, ignore);
        QFETCH(QByteArray, store);
        QFETCH(bool, databaseMissing);
        QFETCH(bool, browserRefuses);
        QFETCH(bool, expectRow);
        QFETCH(QByteArray, storedAs);
        QFETCH(bool, expectBrowser);
        QFETCH(bool, expectError);

        // Only the insert moves to the missing file; journal() still reads the real database,
        // which stays empty.
        if (databaseMissing) connectTo(dir_->filePath("missing.fdb").toStdString());
        view_.ignore = ignore;
        launcher_.refuse = browserRefuses;
        // The row must be stored before the browser is handed the URL.
        std::size_t rowsAtOpen = 0;
        // Counts the rows at the moment the URL is opened, which shows whether the row was written
        // first.
        launcher_.onOpen = [&] { rowsAtOpen = journal().size(); };

        send(SendInput{gotSalesFields(), kSalesDate, store.toStdString()});

        std::vector<std::string> expectedLog = kMemoLines;
        if (expectError) expectedLog.push_back(kErrorLine);
        expectedLog.push_back(kEndLine);
        QCOMPARE(show(view_.log), show(expectedLog));
        // In every outcome the earlier log is cleared once, and the flag is read once, after
        // exactly the 11 memo lines. Sending is also disabled.
        QCOMPARE(view_.clears, 1);
        QCOMPARE(view_.ignoreReads, 1);
        QCOMPARE(view_.linesWhenIgnoreRead, kMemoLines.size());
        QVERIFY(!view_.sendEnabled);

        if (expectBrowser) {
            QCOMPARE(launcher_.urls, std::vector<std::string>{kGotSalesUrl});
            QCOMPARE(rowsAtOpen, std::size_t(expectRow ? 1 : 0));
        } else {
            QVERIFY(launcher_.urls.empty());
        }

        const auto rows = journal();
        if (!expectRow) {
            QCOMPARE(rows.size(), std::size_t(0));
            return;
        }
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].store, storedAs.toStdString());
        QVERIFY(rows[0].date == midnight(kSalesDate));
        QCOMPARE(rows[0].period, std::string("T"));
        QVERIFY(rows[0].memo.has_value());
        // The memo holds only the 11 memo lines, not the error or end line.
        QCOMPARE(QString::fromLatin1(rows[0].memo->c_str()), QString::fromLatin1(memoOf(kMemoLines).c_str()));
    }

    // The row records the day and store that were summed and sent, and the
    // next "GET Sales" for that day and store finds it; the URL carries the
    // fields as they stand.
    void journalsTheRunsDateAndStore() {
        // Only the date field's text changes. The run's day and store come separately from
        // SendInput, and the journal row must use those.
        Fields fields = gotSalesFields();
        fields[3] = "&transactionDateTime=30-Apr-2005";
        const CalendarDate sent{2005, 4, 30};

        send(SendInput{fields, sent, "0042"});

        QCOMPARE(view_.log.at(1), std::string("> Transaction Date 30-Apr-2005"));
        QCOMPARE(launcher_.urls.size(), std::size_t(1));
        QVERIFY(launcher_.urls[0].find("&transactionDateTime=30-Apr-2005&cashSales=") != std::string::npos);
        const auto rows = journal();
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].store, std::string("0042"));
        QVERIFY(rows[0].date == midnight(sent));

        // The same check query "GET Sales" runs finds the row only for the store and day that were
        // sent.
        sql::SqlQuery check(*connection_);
        const auto found = [&](const std::string& store, CalendarDate date) {
            check.setLines({statements::alreadySentQuery(store, date)});
            check.open();
            const bool any = !check.result().eof();
            check.close();
            return any;
        };
        QVERIFY(found("0042", sent));
        QVERIFY(!found("0000", sent));
        QVERIFY(!found("0042", kSalesDate));
    }

    // Whatever the operator typed reaches the log, the memo and the URL byte
    // for byte: quotes, blanks, "&", "%" and characters beyond ASCII.
    void typedTextKeptByteForByte() {
        // Every change is in text the operator could type, none of it escaped.
        Fields fields = gotSalesFields();
        fields[1] = "userName=O'Neil Smith";
        fields[2] = "&password=a&b;c\"d%20$(x)";
        fields[4] = "&cashSales=12,5 'x'";
        fields[9] = "&others=caf\xE9";

        send(SendInput{fields, kSalesDate, "0000"});

        QCOMPARE(launcher_.urls.size(), std::size_t(1));
        // No escaping: the URL equals the plain join of the same fields.
        QCOMPARE(launcher_.urls[0], joinSubmissionUrl(fields));
        QVERIFY(launcher_.urls[0].find("userName=O'Neil Smith&password=a&b;c\"d%20$(x)&") != std::string::npos);
        QCOMPARE(view_.log.at(5), std::string(">&cashSales=12,5 'x'"));
        QCOMPARE(view_.log.at(10), std::string(">&others=caf\xE9"));
        const auto rows = journal();
        QCOMPARE(rows.size(), std::size_t(1));
        QVERIFY(rows[0].memo.has_value());
        // The memo must equal the first 11 log lines, the odd bytes included.
        const std::vector<std::string> memoLines(view_.log.begin(), view_.log.begin() + 11);
        QVERIFY(*rows[0].memo == memoOf(memoLines));
    }

    // The defaults row joins each field's default text. The second row shows that empty fields add
    // nothing and no separator, blank or escape is inserted between fields.
    void submissionUrl_data() {
        QTest::addColumn<QByteArrayList>("fields");
        QTest::addColumn<QByteArray>("url");
        QByteArrayList defaults;
        for (const auto& f : submissionFields()) defaults << QByteArray::fromStdString(f.defaultText);
        QTest::newRow("defaults")
            << defaults
            << QByteArray::fromStdString(std::string(kDefaultServiceUrl)) +
                   "userName=YR34418054&password=70261384&transactionDateTime=1-May-2005&cashSales=0"
                   "&creditCardVisa=0&creditCardMaster=0&creditCardAmex=0&creditCardOthers=0&others=0";
        QTest::newRow("nothing added or escaped")
            << QByteArrayList{"http://h/a b?", "userName=J S", "&password=%&?#", "", "&cashSales= 1", "", "x", "", "\"",
                              "&others="}
            << QByteArray("http://h/a b?userName=J S&password=%&?#&cashSales= 1x\"&others=");
    }

    void submissionUrl() {
        QFETCH(QByteArrayList, fields);
        QFETCH(QByteArray, url);
        // The table row must supply exactly one text per field before it is copied into the
        // fixed-size array.
        QCOMPARE(fields.size(), qsizetype(kSubmissionFieldCount));
        Fields f;
        for (std::size_t i = 0; i < f.size(); ++i) f[i] = fields[qsizetype(i)].toStdString();
        QCOMPARE(QByteArray::fromStdString(joinSubmissionUrl(f)), url);
    }
};

// Same entry point as the other test file: no GUI application, with the moc output included for
// the class declared here.
QTEST_GUILESS_MAIN(TestSubmission)
#include "test_submission.moc"
