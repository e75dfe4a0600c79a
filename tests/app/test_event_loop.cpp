// The program's application object runs Qt's own event loop, and what it
// asked of the environment for that reaches no program started later.

#include <QAbstractEventDispatcher>
#include <QProcess>
#include <QtTest>

#include "app/kelvora_application.h"

class TestEventLoop : public QObject {
    Q_OBJECT
private slots:
    void plainLoopLeavesNoTrace();
};

void TestEventLoop::plainLoopLeavesNoTrace() {
    const QString loop = QString::fromLatin1(QAbstractEventDispatcher::instance()->metaObject()->className());
    QVERIFY2(!loop.contains(QLatin1String("Glib")), qPrintable(loop));
    QVERIFY(qEnvironmentVariableIsEmpty("QT_NO_GLIB"));

    // A started program (the browser) sees the environment as it was.
    QProcess env;
    env.start(QStringLiteral("/usr/bin/env"), {});
    QVERIFY(env.waitForFinished(10000));
    QVERIFY(!env.readAllStandardOutput().contains("QT_NO_GLIB"));
}

int main(int argc, char** argv) {
    kelvora::KelvoraApplication app(argc, argv);
    TestEventLoop test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_event_loop.moc"
