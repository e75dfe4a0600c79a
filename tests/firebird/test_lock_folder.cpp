// Which lock folder the embedded engine gets: the package's under /run for
// the installed program alone, and only as root made it; the engine's
// default (the server's) where a Firebird server is installed, in a build
// tree, or when the user chose one.

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "firebird/lock_folder.h"
#include "tests/support/test_support.h"

using kelvora::firebird::engineLockFolderFor;
using kelvora::firebird::EngineLockPlaces;

// Each row changes one thing in a setup where the package's own folder would be chosen, and checks
// whether it still is.
class TestLockFolder : public QObject {
    Q_OBJECT
private slots:
    void choice_data();
    void choice();
};

void TestLockFolder::choice_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("chosen");
    QTest::newRow("the installed program") << "" << true;
    QTest::newRow("a build tree") << "build tree" << false;
    QTest::newRow("FIREBIRD_LOCK set by the user") << "user's own" << false;
    QTest::newRow("a Firebird server installed") << "server" << false;
    QTest::newRow("no lock folder (not made yet)") << "missing" << false;
    QTest::newRow("a link in its place") << "link" << false;
    QTest::newRow("a folder someone else made") << "not root's" << false;
    QTest::newRow("writable by everyone") << "everyone" << false;
    QTest::newRow("its parent writable by a group") << "parent" << false;
}

void TestLockFolder::choice() {
    QFETCH(QString, change);
    QFETCH(bool, chosen);
    // Without root the test cannot chown the folder or lay out folders as root's, so every row is
    // skipped.
    if (::geteuid() != 0) kelvora::test::skipAll("needs root to make folders of root's and of others");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A copy of the /run layout inside the temporary folder: run/kelvora as parent, firebird as
    // the lock folder.
    const QString run = dir.path() + "/run/kelvora";
    QVERIFY(QDir().mkpath(run + "/firebird"));
    QVERIFY(QDir().mkdir(dir.path() + "/opt"));
    const QByteArray parent = QFile::encodeName(run);
    const QByteArray folder = QFile::encodeName(run + "/firebird");
    // The passing baseline: a parent writable only by its owner, and a lock folder with the setgid
    // bit, writable by owner and group and closed to others.
    QCOMPARE(::chmod(parent.constData(), 0755), 0);
    QCOMPARE(::chmod(folder.constData(), 02770), 0);
    // The third place, serverEntry, names a file that does not exist yet; only the "server" row
    // creates it.
    EngineLockPlaces places{(dir.path() + "/opt/").toStdString(), folder.toStdString(),
                            (dir.path() + "/firebird3.0.conf").toStdString()};
    // An executable inside installFolder counts as the installed program.
    std::string executable = places.installFolder + "Kelvora";
    // current stands for the lock setting already in place; null means there is none.
    const char* current = nullptr;

    if (change == "build tree") executable = (dir.path() + "/build/app/Kelvora").toStdString();
    if (change == "user's own") current = "/srv/locks";
    if (change == "server") QVERIFY(QFile(QString::fromStdString(places.serverEntry)).open(QIODevice::WriteOnly));
    if (change == "missing") QVERIFY(QDir().rmdir(run + "/firebird"));
    if (change == "link") {
        QVERIFY(QDir().rename(run + "/firebird", run + "/elsewhere"));
        // A relative link in the lock folder's place, pointing at a real folder beside it; the
        // link itself must be refused.
        QCOMPARE(::symlink("elsewhere", folder.constData()), 0);
    }
    // Owner 65534 and group 0: no longer root's.
    if (change == "not root's") QCOMPARE(::chown(folder.constData(), 65534, 0), 0);
    if (change == "everyone") QCOMPARE(::chmod(folder.constData(), 0777), 0);
    if (change == "parent") QCOMPARE(::chmod(parent.constData(), 0775), 0);

    // When the package's folder is not chosen, the empty text leaves the engine on its default.
    QCOMPARE(QString::fromStdString(engineLockFolderFor(executable, places, current)),
             chosen ? QString::fromLatin1(folder) : QString());
    // An empty setting counts as none.
    if (change.isEmpty()) QCOMPARE(engineLockFolderFor(executable, places, ""), places.lockFolder);
}

QTEST_APPLESS_MAIN(TestLockFolder)
#include "test_lock_folder.moc"
