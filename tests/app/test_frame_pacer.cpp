// Painting at the screen's pace: while an operation runs the window paints at
// most once a frame, still handles input after every line, shows every line
// before a statement starts, and paints its final state when it ends. Paints
// are counted on the widgets themselves; the pacer's clock is a seam that
// either stands still (a fast run) or moves a frame and more on every reading
// (a slow one, where every line is a frame apart).

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>
#include <optional>

#include "app/frame_pacer.h"
#include "tests/support/sales_test_db.h"
#include "tests/support/window_fixture.h"

using namespace kelvora;
using kelvora::test::WindowFixture;

namespace {

// Each reading moves the clock on by `step` milliseconds.
struct SteppingClock {
    std::shared_ptr<qint64> now = std::make_shared<qint64>(0);
    qint64 step = 0;
    std::function<qint64()> reader() const {
        return [now = now, step = step] { return *now += step; };
    }
};

// Counts the paints a widget gets and what was on show at the last one.
class PaintCounter final : public QObject {
public:
    PaintCounter(QWidget* widget, std::function<int()> shown) : shown_(std::move(shown)) {
        widget->installEventFilter(this);
    }
    int paints = 0;
    int lastShown = -1;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            lastShown = shown_();
        }
        return false;
    }

private:
    std::function<int()> shown_;
};

// The real client, telling each statement before it starts.
class WatchedClient final : public db::IDatabaseClient {
public:
    WatchedClient(std::unique_ptr<db::IDatabaseClient> inner, std::function<void()> onStatement)
        : inner_(std::move(inner)), onStatement_(std::move(onStatement)) {}
    void open(const db::OpenParams& p) override { inner_->open(p); }
    bool isOpen() const override { return inner_->isOpen(); }
    std::string engineVersion() const override { return inner_->engineVersion(); }
    int databaseDialect() const override { return inner_->databaseDialect(); }
    int statementDialect() const override { return inner_->statementDialect(); }
    std::unique_ptr<db::IResultRows> openQuery(const std::string& sql) override {
        onStatement_();
        return inner_->openQuery(sql);
    }
    std::unique_ptr<db::IResultRows> openReadOnlyQuery(const std::string& sql) override {
        onStatement_();
        return inner_->openReadOnlyQuery(sql);
    }
    void execute(const std::string& sql, const std::vector<db::ParamValue>& params) override {
        onStatement_();
        inner_->execute(sql, params);
    }
    std::vector<db::PreparedColumn> prepareOnly(const std::string& sql) override {
        onStatement_();
        return inner_->prepareOnly(sql);
    }
    void close() noexcept override { inner_->close(); }

private:
    std::unique_ptr<db::IDatabaseClient> inner_;
    std::function<void()> onStatement_;
};

int lineCount(const QPlainTextEdit* e) { return e->document()->blockCount(); }

// A bare window with a log, paced by a stepping clock. start() waits until
// the window is on the screen and painted, then sets up the pacer and a
// counter of the log's paints.
struct PacedLog {
    QWidget window;
    QPlainTextEdit* log = new QPlainTextEdit(&window);
    SteppingClock clock;
    std::optional<FramePacer> pacer;
    std::optional<PaintCounter> counter;

    PacedLog() { (new QVBoxLayout(&window))->addWidget(log); }
    bool start() {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) return false;
        QCoreApplication::processEvents();
        pacer.emplace(&window, clock.reader());
        counter.emplace(log->viewport(), [this] { return lineCount(log); });
        return true;
    }
};

}  // namespace

class TestFramePacer : public QObject {
    Q_OBJECT
private slots:
    void paintsAtTheFramesPace_data();
    void paintsAtTheFramesPace();
    void handlesInputWhileHolding();
    void paintHeldShowsEveryLine();
    void nestedLoopPaints();
    void windowOperations_data();
    void windowOperations();
};

// A bare window with a log: 40 lines in one operation.
void TestFramePacer::paintsAtTheFramesPace_data() {
    QTest::addColumn<qint64>("step");
    QTest::addColumn<int>("minPaints");  // while the lines are added
    QTest::addColumn<int>("maxPaints");
    QTest::newRow("fast: held until the end") << qint64(0) << 0 << 0;
    QTest::newRow("faster than a frame: about every fourth line") << qint64(5) << 8 << 14;
    QTest::newRow("slow: every line") << qint64(20) << 40 << 80;
}

void TestFramePacer::paintsAtTheFramesPace() {
    QFETCH(qint64, step);
    QFETCH(int, minPaints);
    QFETCH(int, maxPaints);
    PacedLog p;
    p.window.resize(300, 200);
    p.clock.step = step;
    QVERIFY(p.start());

    p.pacer->begin();
    for (int i = 0; i < 40; ++i) {
        p.log->appendPlainText(QStringLiteral("line %1").arg(i));
        p.pacer->lineAdded();
    }
    const int during = p.counter->paints;
    p.pacer->end();
    QVERIFY2(during >= minPaints && during <= maxPaints, qPrintable(QString::number(during)));
    // The end paints the final state, once at most.
    QVERIFY(p.counter->paints - during <= 1);
    QCOMPARE(p.counter->lastShown, lineCount(p.log));
    // Outside an operation nothing is held.
    p.log->appendPlainText(QStringLiteral("after"));
    p.pacer->lineAdded();
    QCOMPARE(p.counter->lastShown, lineCount(p.log));
}

void TestFramePacer::handlesInputWhileHolding() {
    QWidget window;
    auto* edit = new QLineEdit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    SteppingClock clock;  // never due: every paint is held
    FramePacer pacer(&window, clock.reader());
    pacer.begin();
    QVERIFY(!pacer.frameDue());
    QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
    pacer.lineAdded();
    QCOMPARE(edit->text(), QStringLiteral("x"));
    pacer.end();
}

// What a statement that may block relies on: every held line shows first.
void TestFramePacer::paintHeldShowsEveryLine() {
    PacedLog p;
    QVERIFY(p.start());
    p.pacer->begin();
    for (int i = 0; i < 3; ++i) {
        p.log->appendPlainText(QStringLiteral("line %1").arg(i));
        p.pacer->lineAdded();
    }
    QCOMPARE(p.counter->paints, 0);
    p.pacer->paintHeld();
    QCOMPARE(p.counter->paints, 1);
    QCOMPARE(p.counter->lastShown, lineCount(p.log));
    p.pacer->paintHeld();  // nothing new: no paint
    QCOMPARE(p.counter->paints, 1);
    p.pacer->end();
    QCOMPARE(p.counter->paints, 1);
}

// A dialog's own event loop, opened from an event handled between lines,
// paints as usual.
void TestFramePacer::nestedLoopPaints() {
    PacedLog p;
    QVERIFY(p.start());
    p.pacer->begin();
    int paintsInside = -1;
    QTimer::singleShot(0, [&] {
        QDialog box(&p.window);
        QTimer::singleShot(200, &box, &QDialog::accept);
        box.exec();
        paintsInside = p.counter->paints;
    });
    p.log->appendPlainText(QStringLiteral("line"));
    p.pacer->lineAdded();
    QVERIFY(paintsInside >= 1);
    p.pacer->end();
}

// The window's three operations on a real embedded database.
void TestFramePacer::windowOperations_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<qint64>("step");
    // GET Sales paints once before each of its six total queries (the
    // statement's lines show before it runs) and once at the end.
    QTest::newRow("GET Sales, fast") << "GET" << qint64(0);
    QTest::newRow("GET Sales, slow") << "GET" << qint64(20);
    QTest::newRow("SEND, fast") << "SEND" << qint64(0);
    QTest::newRow("SEND, slow") << "SEND" << qint64(20);
    QTest::newRow("RETRV, fast") << "RETRV" << qint64(0);
    QTest::newRow("RETRV, slow") << "RETRV" << qint64(20);
}

void TestFramePacer::windowOperations() {
    QFETCH(QString, operation);
    QFETCH(qint64, step);
    const bool slow = step > 0;
    QTemporaryDir dir;
    test::TestDatabase db = test::createTestDatabase((dir.path() + "/SALES.FDB").toStdString());
    test::insertPayments(db, {test::payment("1000.00", {2005, 5, 1}), test::payment("99.99", {2005, 5, 1}, "VISA")});
    constexpr int kJournalRows = 60;
    for (int i = 0; i < kJournalRows; ++i)
        test::insertJournalRow(
            db, {"0000", {{2005, 4, 1 + i % 28}, 0, 0, 0, 0}, "T", "> START\r\n>line " + std::to_string(i)});

    WindowFixture f;
    SteppingClock clock;
    clock.step = step;
    f.frameClockMs = clock.reader();
    QPlainTextEdit* log = nullptr;
    int statements = 0, statementsBeforeShown = 0;
    PaintCounter* logPaints = nullptr;
    f.wrapClient = [&](std::unique_ptr<db::IDatabaseClient> inner) {
        return std::make_unique<WatchedClient>(std::move(inner), [&] {
            if (!log || !logPaints) return;
            ++statements;
            // Every line logged so far is on screen before the statement starts.
            if (logPaints->lastShown != lineCount(log)) ++statementsBeforeShown;
        });
    };
    QFile ini(QString::fromStdString(f.iniPath()));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(("[General]\nFDB_SALES_FILE=" + db.location + "\nDEFAULT_STORE=0000\n").c_str());
    ini.close();
    f.start();
    QCOMPARE(f.window->windowTitle(), QStringLiteral("Kelvora - Active"));
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window));
    log = f.find<QPlainTextEdit>("Memo_Log");
    auto* list = f.find<QListWidget>("ListBox_GETLog");
    if (operation == "SEND") {
        f.click("BitBtnGET");
        QVERIFY(f.find<QPushButton>("BitBtnSEND")->isEnabled());
    }
    if (operation == "RETRV") {
        f.find<DatePicker>("wwDBDateTimePicker2")->setCalendarDate({2005, 4, 1});
        f.find<DatePicker>("wwDBDateTimePicker3")->setCalendarDate({2005, 4, 30});
        f.window->LabelTab1Click(f.find("LabelTab3"));
    }
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    PaintCounter logCounter(log->viewport(), [&] { return lineCount(log); });
    PaintCounter listCounter(list->viewport(), [&] { return list->count(); });
    logCounter.lastShown = lineCount(log);  // painted above
    logPaints = &logCounter;

    f.click(operation == "GET" ? "BitBtnGET" : operation == "SEND" ? "BitBtnSEND" : "BitBtnRETR");
    QVERIFY(f.boxes.shown.empty());
    // The final state is on screen as soon as the operation returns.
    if (operation == "RETRV") {
        QCOMPARE(list->count(), kJournalRows);
        QCOMPARE(listCounter.lastShown, kJournalRows);
        qInfo("RETRV of %d rows: %d paints", kJournalRows, listCounter.paints);
        if (slow)
            QVERIFY(listCounter.paints >= kJournalRows);
        else
            QVERIFY2(listCounter.paints <= 3, qPrintable(QString::number(listCounter.paints)));
        return;
    }
    QCOMPARE(logCounter.lastShown, lineCount(log));
    QCOMPARE(statementsBeforeShown, 0);
    QVERIFY(statements >= 1);
    const int entries = operation == "GET" ? 9 : 12;  // START .. END
    qInfo("%s: %d log entries, %d paints", qPrintable(operation), entries, logCounter.paints);
    if (slow) {
        QVERIFY2(logCounter.paints >= entries, qPrintable(QString::number(logCounter.paints)));
    } else {
        // Once before each statement that follows a line, and once at the end.
        const int most = operation == "GET" ? 7 : 2;
        QVERIFY2(logCounter.paints <= most, qPrintable(QString::number(logCounter.paints)));
    }
}

QTEST_MAIN(TestFramePacer)
#include "test_frame_pacer.moc"
