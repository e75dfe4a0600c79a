// kelvora-check's command lines, run as the monitoring system or a person
// runs them: bad input, and each of the monitor's states that needs no
// fixed clock.

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "tests/check/check_test_support.h"
#include "tests/support/planted_file.h"
#include "tests/support/sales_test_db.h"

using namespace kelvora;
using test::writeIni;

// Runs a copy of the built kelvora-check executable as a child process and judges it only by its
// exit code and output lines. initTestCase has to run first, because it makes the shared temporary
// folder reachable by user nobody and copies the executable into it. Every test case then makes
// its own folder, named "case" plus the next serial_ number. That folder holds settings, a
// database or a planted file, and the program is pointed at it. The rows that switch to user
// nobody or plant files for root are skipped unless the test itself runs as root.
class TestKelvoraCheckCommand : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void commandLines_data();
    void commandLines();
    void plantedSettings_data();
    void plantedSettings();
    void engineWithAnotherLockFolder();

private:
    // Holds the executable's copy and every case folder; it and everything in it go away when the
    // test object is destroyed.
    QTemporaryDir dir_;
    // Shared by all test functions and incremented before use, so each case gets a new folder
    // (case1, case2, …) and none reuses another's files.
    int serial_ = 0;
};

void TestKelvoraCheckCommand::initTestCase() {
    QVERIFY(dir_.isValid());
    // mkdtemp-style folders are owner-only, and the setpriv rows run the copy as nobody, who must
    // be able to pass through this folder to reach it.
    QCOMPARE(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    // A copy that user nobody can reach.
    QVERIFY(QFile::copy(QStringLiteral(KELVORA_CHECK), dir_.path() + "/kelvora-check"));
}

// The executable's answers to a command line: exactly one line on the
// right channel and the exit code; with --monitor nothing on the standard
// error and no diagnostics log. "%1" in an argument is a new folder: "db"
// with an empty database, "nodb" with settings naming a missing one, "none"
// without settings, "locked" with settings nobody may read.
void TestKelvoraCheckCommand::commandLines_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("exitCode");
    // Anchored regular expression, matched against the output with its trailing newline trimmed.
    QTest::addColumn<QString>("line");  // the pattern of the one line
    // Ends in "$", so a usage error must end with this pointer to --help and nothing after it.
    const QString help = "; see kelvora-check --help$";
    // No --days is given, so the pattern fixes the default window at 7 days; the dates are left
    // open because they depend on today.
    QTest::newRow("monitor: OK") << QStringList{"--monitor", "%1"} << "db" << 0
                                 << "^KELVORA OK - no unsent day in the 7 days from \\d{4}-\\d\\d-\\d\\d to "
                                    "\\d{4}-\\d\\d-\\d\\d \\| unsent_days=0;0;2;0$";
    QTest::newRow("monitor: the database does not open")
        << QStringList{"--monitor", "--days=30", "%1"} << "nodb" << 2
        << "^KELVORA CRITICAL - database \".*/MISSING.FDB\" does not open: I/O error .*$";
    QTest::newRow("monitor: a folder without settings")
        << QStringList{"--monitor", "%1"} << "none" << 3 << "^KELVORA UNKNOWN - no settings file .*/Kelvora.ini$";
    QTest::newRow("monitor: settings nobody may read")
        << QStringList{"--monitor", "%1"} << "locked" << 3
        << "^KELVORA UNKNOWN - settings file .*/Kelvora.ini cannot be read by nobody \\(Permission denied\\)$";
    // An empty folder column still makes a case folder but writes nothing into it; these rows
    // carry no "%1", so the folder is never passed.
    QTest::newRow("monitor: no days") << QStringList{"--monitor", "--days", "0"} << "" << 3
                                      << "^KELVORA UNKNOWN - --days \"0\": a whole number of days from 1 to 366" + help;
    QTest::newRow("monitor: negative days") << QStringList{"--days", "-3", "--monitor"} << "" << 3
                                            << "^KELVORA UNKNOWN - --days \"-3\": a whole number .*" + help;
    // 99999999999 does not fit in a 32-bit int, so the row shows the value is rejected rather than
    // wrapped into the range 1 to 366.
    QTest::newRow("monitor: a huge number of days") << QStringList{"--monitor", "--days=99999999999"} << "" << 3
                                                    << "^KELVORA UNKNOWN - --days \"99999999999\": .*" + help;
    QTest::newRow("monitor: thresholds out of order")
        << QStringList{"--monitor", "--warning", "5", "--critical", "2"} << "" << 3
        << "^KELVORA UNKNOWN - thresholds out of order: --critical \"2\" alerts where --warning \"5\" does not" + help;
    QTest::newRow("monitor: --date") << QStringList{"--monitor", "--date", "2005-05-01"} << "" << 3
                                     << "^KELVORA UNKNOWN - --date does not go with --monitor" + help;
    // Without --monitor, errors exit 2 on the standard error instead of 3 on the standard output;
    // 2005 is not a leap year.
    QTest::newRow("check: a day that does not exist") << QStringList{"--date", "2005-02-29"} << "" << 2
                                                      << "^kelvora-check: --date \"2005-02-29\": no such day" + help;
    QTest::newRow("check: no date") << QStringList{"--date", "05/01/2005"} << "" << 2
                                    << "^kelvora-check: --date \"05/01/2005\": not a date YYYY-MM-DD" + help;
    QTest::newRow("check: a monitor's option")
        << QStringList{"--days", "3"} << "" << 2 << "^kelvora-check: --days goes with --monitor only" + help;
    QTest::newRow("check: no such folder")
        << QStringList{"%1/nothing"} << "none" << 2 << "^kelvora-check: FOLDER \".*/nothing\" is no folder" + help;
    // The name holds ESC and a carriage return; the expected line shows each replaced by a space
    // ("no [2K thing"), so a terminal cannot be driven by the echoed name.
    QTest::newRow("check: control characters in the folder's name")
        << QStringList{"%1/no\x1b[2K\rthing"} << "none" << 2
        << "^kelvora-check: FOLDER \".*/no \\[2K thing\" is no folder" + help;
}

void TestKelvoraCheckCommand::commandLines() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, folder);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    // Only the "locked" row runs the program as nobody; it is skipped rather than failed without
    // root.
    const bool asNobody = folder == "locked";
    if (asNobody && ::geteuid() != 0) QSKIP("needs root to run as user nobody");
    const QString where = dir_.path() + "/case" + QString::number(++serial_);
    QVERIFY(QDir().mkdir(where));
    // "db" gets a fresh empty database plus settings naming it; "none" and "" get nothing.
    if (folder == "db") {
        test::createTestDatabase((where + "/SALES.FDB").toStdString());
        writeIni(where, (where + "/SALES.FDB").toStdString());
    } else if (folder == "nodb" || folder == "locked") {
        writeIni(where, (where + "/MISSING.FDB").toStdString());
        // The folder belongs to root with mode 0700, so nobody cannot even reach Kelvora.ini and
        // gets "Permission denied".
        if (asNobody) QCOMPARE(::chmod(QFile::encodeName(where).constData(), 0700), 0);
    }
    // Substitution happens after the folder exists, so "%1/nothing" names a path inside it that
    // was never made.
    for (QString& a : arguments) a.replace("%1", where);

    // e.g. ".../case1-state"; it is never created here, so its existence after a --monitor run
    // means the program wrote a diagnostics log.
    const QString state = where + "-state";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    p.setProcessEnvironment(env);
    const QString program = dir_.path() + "/kelvora-check";
    // setpriv sets the real and effective user and group and clears supplementary groups before
    // running the copy, so no group of root lingers.
    if (asNobody)
        p.start(QStandardPaths::findExecutable("setpriv"),
                QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", program} + arguments);
    else
        p.start(program, arguments);
    // A 60-second bound turns a hang into a failure instead of stalling the whole suite.
    QVERIFY(p.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // A "setpriv:" message means the switch of user failed before kelvora-check ran, so the row
    // says nothing about the program.
    if (asNobody && err.contains("setpriv:")) QSKIP("cannot run as user nobody with setpriv");
    QVERIFY2(p.exitCode() == exitCode, qPrintable(out + err));
    const bool monitor = arguments.contains("--monitor");
    // The monitor answers on the standard output; a plain check reports command-line errors on the
    // standard error.
    const QString shown = monitor ? out : err;
    // Exactly one newline, at the end: one complete line, no extra lines and no missing
    // terminator.
    QVERIFY2(shown.endsWith('\n') && shown.count('\n') == 1, qPrintable(out + err));
    QVERIFY2(QRegularExpression(line).match(shown.trimmed()).hasMatch(), qPrintable(shown));
    // The other channel must stay silent, so a monitoring system reading one stream misses
    // nothing.
    QVERIFY2((monitor ? err : out).isEmpty(), qPrintable(out + err));
    if (monitor) QVERIFY(!QFileInfo::exists(state));  // no diagnostics log either
}

// What an operator of the settings folder's group could plant in place of
// the settings file: the monitor answers UNKNOWN at once, the check a FAIL
// line whose advice is safe for root to follow; nothing waits for a FIFO.
void TestKelvoraCheckCommand::plantedSettings_data() {
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("monitorLine");
    // A leading "!" inverts the check: no line of the output may match the rest of the pattern.
    QTest::addColumn<QStringList>("checkLines");  // patterns; "!" first: matching none
    // Shared tail of the FAIL lines: a bad settings file is reported, but not treated as fatal to
    // the program.
    const QString kept = "; the program would run with the built-in settings$";
    const QString moveAside =
        "^      to do: move it aside \\(mv .*/Kelvora.ini .*/Kelvora.ini.bad\\), then press UPDATE "
        "on the Settings page to write the settings anew$";
    const QString unknown = "^KELVORA UNKNOWN - settings file .*/Kelvora.ini cannot be read ";
    QTest::newRow("a FIFO") << "fifo" << unknown + "by root \\(not a regular file\\)$"
                            << QStringList{
                                   "^FAIL  settings file .*/Kelvora.ini: cannot be read by root \\(not a "
                                   "regular file\\)" +
                                       kept,
                                   moveAside};
    QTest::newRow("a folder") << "folder" << unknown + "\\(Is a directory\\)$"
                              << QStringList{
                                     "^FAIL  settings file .*/Kelvora.ini: cannot be read by root \\(not a "
                                     "regular file\\)" +
                                         kept,
                                     moveAside};
    QTest::newRow("root's own link to /dev/zero")
        << "dev-zero" << unknown + "by root \\(not a regular file\\)$"
        << QStringList{
               "^FAIL  settings file .*/Kelvora.ini \\(a link to /dev/zero\\): cannot be read by root \\(not "
               "a regular file\\)" +
                   kept,
               "^      to do: move it aside \\(mv /dev/zero /dev/zero.bad\\).*$"};
    QTest::newRow("a sparse file of 20 GiB")
        << "sparse" << unknown + "by root \\(larger than 1 MiB\\)$"
        << QStringList{"^FAIL  settings file .*/Kelvora.ini: cannot be read by root \\(larger than 1 MiB\\)" + kept,
                       moveAside};
    // The "!" patterns forbid advice to chgrp or chmod, since root following it would change the
    // target, root's own file, through the link.
    QTest::newRow("another user's link to a file of root's")
        << "foreign-link" << unknown + "by root \\(.*/Kelvora.ini is a link that nobody made, not followed\\)$"
        << QStringList{
               "^FAIL  settings file .*/Kelvora.ini: .*/Kelvora.ini is a link to .*/secret/root.ini that "
               "nobody made, which is not followed for root" +
                   kept,
               "^      to do: remove that link of nobody's \\(rm .*/Kelvora.ini\\), never chgrp or chmod it, "
               "then put the settings file in its place or press UPDATE on the Settings page$",
               "!chgrp kelvora", "!chmod g\\+w", "!chmod o-rwx"};
}

void TestKelvoraCheckCommand::plantedSettings() {
    QFETCH(QString, planted);
    QFETCH(QString, monitorLine);
    QFETCH(QStringList, checkLines);
    // Every expected line says "by root", so it only matches when the program runs as root.
    if (::geteuid() != 0) QSKIP("the lines name user root");
    const QString where = dir_.path() + "/case" + QString::number(++serial_);
    QVERIFY(QDir().mkdir(where));
    const QByteArray ini = QFile::encodeName(where + "/Kelvora.ini");
    QByteArray rootsFile;
    if (planted != "foreign-link") {
        // The helper puts a FIFO, folder, /dev/zero link or sparse file where the settings file
        // belongs.
        QVERIFY(test::plantInPlaceOfSettings(where + "/Kelvora.ini", planted));
    } else {
        QVERIFY(QDir().mkdir(where + "/secret"));
        writeIni(where + "/secret", (where + "/SALES.FDB").toStdString());
        // Renamed so the link's target is a real settings file under another name than
        // Kelvora.ini.
        QVERIFY(QFile::rename(where + "/secret/Kelvora.ini", where + "/secret/root.ini"));
        rootsFile = QFile::encodeName(where + "/secret/root.ini");
        QCOMPARE(::symlink(rootsFile.constData(), ini.constData()), 0);
        // lchown changes the owner of the link itself, not root.ini; the expected lines then call
        // its maker nobody.
        QCOMPARE(::lchown(ini.constData(), 65534, 65534), 0);
    }
    struct stat before {};
    // Recorded so that after both runs the test can show the target's group and mode were left
    // untouched.
    if (!rootsFile.isEmpty()) QCOMPARE(::stat(rootsFile.constData(), &before), 0);

    // Both runs see the same planted file: first the monitor, then the plain check.
    for (const bool monitor : {true, false}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_STATE_HOME"), where + "-state");
        p.setProcessEnvironment(env);
        p.start(dir_.path() + "/kelvora-check", monitor ? QStringList{"--monitor", where} : QStringList{where});
        // A FIFO opened for reading blocks until a writer appears, so a hang here means the
        // program opened it.
        QVERIFY2(p.waitForFinished(60000), "kelvora-check hangs");
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        if (monitor) {
            QCOMPARE(p.exitCode(), 3);
            QVERIFY2(out.count('\n') == 1 && QRegularExpression(monitorLine).match(out.trimmed()).hasMatch(),
                     qPrintable(out));
            continue;
        }
        // A FAIL line makes the check exit 1, unlike the usage errors' 2.
        QCOMPARE(p.exitCode(), 1);
        for (const QString& pattern : checkLines) {
            const bool none = pattern.startsWith('!');
            // MultilineOption lets "^" and "$" match at every line of the multi-line report, not
            // just its ends.
            const QRegularExpression re(none ? pattern.mid(1) : pattern, QRegularExpression::MultilineOption);
            // Plain patterns must match and "!" patterns must not; both cases reduce to contains
            // differing from none.
            QVERIFY2(out.contains(re) != none, qPrintable(pattern + "\n--- output:\n" + out));
        }
    }
    if (!rootsFile.isEmpty()) {
        struct stat after {};
        QCOMPARE(::stat(rootsFile.constData(), &after), 0);
        QCOMPARE(after.st_gid, before.st_gid);
        QCOMPARE(after.st_mode, before.st_mode);
    }
}

// Two engines with lock folders of their own never share a database file:
// while this process holds it, the check's engine (another lock folder, as
// the installed program's beside a server's) is refused, not let in; once it
// is closed, the check opens it. Firebird's default mode, Super, locks the
// file itself; in Classic or SuperClassic both would open it, so the
// installed program shares a server's lock folder.
void TestKelvoraCheckCommand::engineWithAnotherLockFolder() {
    const QString where = dir_.path() + "/case" + QString::number(++serial_);
    QVERIFY(QDir().mkpath(where + "/lock"));
    const std::string location = (where + "/SALES.FDB").toStdString();
    const test::TestDatabase db = test::createTestDatabase(location);
    writeIni(where, location);
    // FIREBIRD_LOCK points the child's engine at its own lock folder; the lambda returns the exit
    // code and the standard output.
    const auto monitor = [&] {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FIREBIRD_LOCK"), where + "/lock");
        p.setProcessEnvironment(env);
        p.start(dir_.path() + "/kelvora-check", {"--monitor", where});
        p.waitForFinished(60000);
        return std::make_pair(p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()));
    };
    {
        auto held = db.connect();
        // Running a query makes this process's engine actually open and hold the database file
        // while the child tries it.
        held->openReadOnlyQuery("SELECT 1 FROM RDB$DATABASE")->close();
        // Expects CRITICAL (2) with the engine's refusal, not a second engine let in beside this
        // one.
        const auto [exitCode, line] = monitor();
        QVERIFY2(
            exitCode == 2 && line.contains("Database already opened with engine instance, incompatible with current"),
            qPrintable(line));
        // Closed inside the block, so the next run finds the file free.
        held->close();
    }
    const auto [exitCode, line] = monitor();
    QVERIFY2(exitCode == 0 && line.startsWith("KELVORA OK"), qPrintable(line));
    // A nonempty lock folder shows the child's engine kept its lock files there, not in this
    // process's lock folder.
    QVERIFY(!QDir(where + "/lock").isEmpty());  // the check's engine used its own folder
}

// Generates main with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestKelvoraCheckCommand)
#include "test_kelvora_check_command.moc"
