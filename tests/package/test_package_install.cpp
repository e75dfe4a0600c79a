// The Debian package installed on this machine, as an administrator installs
// it over the layout of an older package: the programs' folders are root's
// alone, so an operator in group kelvora can neither rename, delete nor add
// a file there; the settings moved once to a folder of their own, for the
// group only, and Kelvora.ini beside the program is a link to them; the
// operator's kelvora-check finds them readable and writable and an UPDATE
// through the program's own write path replaces the link's target, never the
// link. `man kelvora-check` finds its page. Removing keeps the settings,
// purging removes them, and a fresh install makes an empty settings file
// that others cannot read.
//
// Then the package as an operator of group kelvora attacks it: what they
// planted in the old programs' folder or at the names the upgrade needs does
// not survive it; what they put in place of the settings file (a FIFO, a huge
// file, a link to a file of root's, a link swapped in while root's UPDATE
// runs, control characters) neither hangs, crashes nor misleads root's
// kelvora-check, the monitor or root's UPDATE; and the engine's lock folder
// is the group's alone.
//
// It changes the machine (a package, a user, a group), so it runs only as
// root where no kelvora package or folder is there yet, and puts everything
// back at the end.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "settings/profile_file.h"
#include "tests/package/package_support.h"
#include "tests/support/sales_test_db.h"
#include "tests/support/test_support.h"

using kelvora::test::CommandRun;
using kelvora::test::runCommand;

namespace {

const QString kProgramDir = QStringLiteral("/opt/kelvora");
const QString kLink = QStringLiteral("/opt/kelvora/Kelvora.ini");
const QString kSettingsDir = QStringLiteral("/var/lib/kelvora");
const QString kSettings = QStringLiteral("/var/lib/kelvora/Kelvora.ini");
const QString kOperator = QStringLiteral("kelvoratestop");
const QString kQuarantine = QStringLiteral("/var/lib/kelvora-quarantine");
const QString kLockFolder = QStringLiteral("/run/kelvora/firebird");

// What an older package's operators had written; no real secrets.
const QByteArray kOldSettings =
    "[General]\r\nFDB_SALES_FILE=/srv/pos/SALES.FDB\r\nDEFAULT_STORE=0001\r\n\r\n"
    "[Kelvora]\r\nUSER=userName=test-only\r\n";

struct stat statOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) st.st_ino = 0;
    return st;
}

QStringList entriesOf(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// The helper's answer to a write: "OK uid=N" or "REFUSED <text>", among the
// settings layer's log lines on the standard error.
QString helperAnswer(const QString& out) {
    static const QRegularExpression answer(QStringLiteral("^(OK uid=|REFUSED ).*$"),
                                           QRegularExpression::MultilineOption);
    return answer.match(out).captured();
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// What `path` holds itself when it is a regular file; never through a link
// (an operator's might lead to root's file), never waiting on a FIFO.
QByteArray ownBytes(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    QFile f;
    if (fd < 0) return {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 20) ||
        !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    return f.readAll();
}

// Names, inodes, owners and modes of the programs' folder and the shell link.
QString snapshot() {
    QString s;
    QStringList paths{QStringLiteral("/usr/bin/kelvora"), kProgramDir};
    for (const QString& name : entriesOf(kProgramDir)) paths << kProgramDir + "/" + name;
    for (const QString& p : paths) {
        const struct stat st = statOf(p);
        s += QStringLiteral("%1 %2 %3:%4 %5 %6 %7\n")
                 .arg(p)
                 .arg(st.st_ino)
                 .arg(st.st_uid)
                 .arg(st.st_gid)
                 .arg(st.st_mode, 0, 8)
                 .arg(st.st_size)
                 .arg(QFile::symLinkTarget(p));
    }
    return s;
}

QProcessEnvironment aptEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    return env;
}

// apt-get waits for a dpkg run elsewhere on the machine instead of failing.
CommandRun apt(QStringList args) {
    args.prepend(QStringLiteral("DPkg::Lock::Timeout=300"));
    args.prepend(QStringLiteral("-o"));
    args.prepend(QStringLiteral("-y"));
    args.prepend(QStringLiteral("-q"));
    return runCommand(QStringLiteral("apt-get"), args, aptEnvironment(), 360000);
}

bool packageInstalled() {
    const CommandRun q = runCommand(QStringLiteral("dpkg-query"), {"-W", "-f=${Status}", "kelvora"});
    return q.exitCode == 0 && q.out.contains(QStringLiteral("ok installed"));
}

}  // namespace

class TestPackageInstall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void upgradeMovedTheSettingsOnce();
    void manualPagesAreFound();
    void operatorCannotChangeThePrograms_data();
    void operatorCannotChangeThePrograms();
    void operatorChecksAndUpdates();
    void upgradeTookAwayWhatWasPlanted();
    void plantedInPlaceOfTheSettings_data();
    void plantedInPlaceOfTheSettings();
    void swappedLinkRacesRootsUpdate();
    void lockFolderIsTheGroupsAlone();
    void reinstallKeepsTheSettings();
    void removeKeepsPurgeDeletes();
    void freshInstallIsForTheGroupOnly();
    void upgradeOverAPlantedLayout_data();
    void upgradeOverAPlantedLayout();
    void cleanupTestCase();

private:
    // Runs a command as `user` with that user's groups.
    CommandRun runAs(const QString& user, const QStringList& command, const QStringList& env = {});
    // Removes the package and both folders, then lays out an older package's:
    // the programs' folder writable by the group, the settings file in it.
    void layOutOldPackage();
    // The settings file as it was before a case, put back.
    void restoreSettings(const QByteArray& bytes, const struct stat& st);

    QTemporaryDir work_;
    QString deb_;
    QString helper_;
    QString check_ = kProgramDir + "/kelvora-check";
    bool groupMadeHere_ = false;
    bool userMadeHere_ = false;
    bool ready_ = false;
    struct stat lockFolder_ {};
    QString installOutput_;
    QString victim_;  // a file of root's that only its folder protects
};

CommandRun TestPackageInstall::runAs(const QString& user, const QStringList& command, const QStringList& env) {
    QStringList args{"--reuid=" + user,
                     "--regid=" + (user == "nobody" ? QStringLiteral("nogroup") : user),
                     "--init-groups",
                     "env",
                     "-i",
                     "PATH=/usr/bin:/bin",
                     "XDG_STATE_HOME=" + work_.path() + "/state"};
    args << env << command;
    return runCommand(QStringLiteral("setpriv"), args);
}

void TestPackageInstall::initTestCase() {
    using kelvora::test::skipAll;
#ifdef KELVORA_SANITIZED
    skipAll("installs a package of the normal build, not of a sanitizer build");
#endif
    if (::geteuid() != 0) skipAll("needs root: it installs the package on this machine");
    for (const char* tool : {"apt-get", "dpkg-query", "setpriv", "useradd", "userdel", "groupdel", "addgroup"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty() &&
            !QFileInfo::exists(QStringLiteral("/usr/sbin/") + tool))
            skipAll("a tool to install packages or switch users is missing");
    if (packageInstalled()) skipAll("a kelvora package is installed here already; the test leaves it alone");
    if (QFileInfo::exists(kProgramDir) || QFileInfo::exists(kSettingsDir))
        skipAll("/opt/kelvora or /var/lib/kelvora is there already; the test leaves it alone");
    if (::getpwnam(kOperator.toLatin1().constData()) != nullptr)
        skipAll("the test's user kelvoratestop is there already (left by an interrupted run?)");

    QVERIFY(work_.isValid());
    QCOMPARE(::chmod(QFile::encodeName(work_.path()).constData(), 0755), 0);  // the operator runs the helper here
    QVERIFY(QDir(work_.path()).mkdir("state"));
    QCOMPARE(::chmod(QFile::encodeName(work_.path() + "/state").constData(), 0777), 0);
    helper_ = work_.path() + "/profile_file_helper";
    QVERIFY(QFile::copy(QStringLiteral(KELVORA_PROFILE_HELPER), helper_));
    QVERIFY(QFile(helper_).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    QString why;
    deb_ = kelvora::test::buildDebianPackage(qEnvironmentVariable("KELVORA_BINARY_DIR"), work_.path() + "/deb", &why);
    QVERIFY2(!deb_.isEmpty(), qPrintable(why));

    // The layout an older package left: the programs' folder writable by the
    // group, the settings file in it for everyone to read, and a temporary
    // file of an interrupted write.
    if (::getgrnam("kelvora") == nullptr) {
        const CommandRun g = runCommand(QStringLiteral("addgroup"), {"--system", "--quiet", "kelvora"});
        QVERIFY2(g.exitCode == 0, qPrintable(g.out));
        groupMadeHere_ = true;
    }
    const gid_t group = ::getgrnam("kelvora")->gr_gid;
    QVERIFY(QDir().mkdir(kProgramDir));
    ready_ = true;  // from here on the clean-up has work to do
    QCOMPARE(::chown(QFile::encodeName(kProgramDir).constData(), 0, group), 0);
    QCOMPARE(::chmod(QFile::encodeName(kProgramDir).constData(), 02775), 0);
    for (const QString& name : {QStringLiteral("Kelvora.ini"), QStringLiteral(".Kelvora.ini.a1B2c3")}) {
        QFile ini(kProgramDir + "/" + name);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        QCOMPARE(ini.write(kOldSettings), kOldSettings.size());
        ini.close();
        QCOMPARE(::chown(QFile::encodeName(ini.fileName()).constData(), 0, group), 0);
        QCOMPARE(::chmod(QFile::encodeName(ini.fileName()).constData(), 0664), 0);
    }
    lockFolder_ = statOf(QStringLiteral("/tmp/firebird"));

    const CommandRun user =
        runCommand(QStringLiteral("useradd"), {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                                               "--user-group", "--groups", "kelvora", kOperator});
    QVERIFY2(user.exitCode == 0, qPrintable(user.out));
    userMadeHere_ = true;
    const CommandRun groups = runAs(kOperator, {"id", "-Gn"});
    if (groups.exitCode != 0) skipAll("cannot run a command as another user with setpriv");
    QVERIFY2(groups.out.split(' ').contains(QStringLiteral("kelvora")) ||
                 groups.out.trimmed().endsWith(QStringLiteral("kelvora")),
             qPrintable(groups.out));

    // What an operator planted in the group's programs' folder: a qt.conf that
    // sends root's Kelvora to a plugin folder of theirs, a lib folder, a link.
    const QString plugins = work_.path() + "/plugins";
    for (const QStringList& plant :
         {QStringList{"sh", "-c", "printf '[Paths]\\nPlugins=%s\\n' \"$1\" >/opt/kelvora/qt.conf", "sh", plugins},
          QStringList{"mkdir", "/opt/kelvora/lib"}, QStringList{"touch", "/opt/kelvora/lib/libQt6Core.so.6"},
          QStringList{"ln", "-s", plugins, "/opt/kelvora/platforms"}}) {
        const CommandRun r = runAs(kOperator, plant);
        QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    }

    const CommandRun install = apt({"install", deb_});
    QVERIFY2(install.exitCode == 0 && packageInstalled(), qPrintable(install.out));
    installOutput_ = install.out;

    // Root's own file, in a folder that only root may enter.
    QVERIFY(QDir(work_.path()).mkdir("roots"));
    QCOMPARE(::chmod(QFile::encodeName(work_.path() + "/roots").constData(), 0700), 0);
    victim_ = work_.path() + "/roots/secret.ini";
    QFile victim(victim_);
    QVERIFY(victim.open(QIODevice::WriteOnly));
    victim.write("; root's alone\n[Root]\nToken=SECRET-OF-ROOT\n");
    victim.close();
    QCOMPARE(::chmod(QFile::encodeName(victim_).constData(), 0644), 0);
}

void TestPackageInstall::upgradeMovedTheSettingsOnce() {
    const gid_t group = ::getgrnam("kelvora")->gr_gid;
    struct stat st = statOf(kProgramDir);
    QCOMPARE(st.st_mode & 07777, 0755u);
    QCOMPARE(st.st_uid, 0u);
    QCOMPARE(st.st_gid, 0u);
    for (const QString& program : {QStringLiteral("Kelvora"), QStringLiteral("kelvora-check")}) {
        st = statOf(kProgramDir + "/" + program);
        QCOMPARE(st.st_mode & 07777, 0755u);
        QCOMPARE(st.st_uid, 0u);
        QCOMPARE(st.st_gid, 0u);
    }
    // Only the programs and the link; the old temporary file is gone.
    QCOMPARE(entriesOf(kProgramDir), (QStringList{"Kelvora", "Kelvora.ini", "kelvora-check"}));
    QVERIFY(QFileInfo(kLink).isSymLink());
    QCOMPARE(QFile::symLinkTarget(kLink), kSettings);

    st = statOf(kSettingsDir);
    QCOMPARE(st.st_mode & 07777, 02770u);
    QCOMPARE(st.st_uid, 0u);
    QCOMPARE(st.st_gid, group);
    st = statOf(kSettings);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(st.st_mode & 07777, 0660u);  // narrowed from 0664
    QCOMPARE(st.st_gid, group);
    QCOMPARE(readBytes(kSettings), kOldSettings);

    // The maintainer scripts leave the engine's lock folder alone.
    const struct stat lock = statOf(QStringLiteral("/tmp/firebird"));
    QCOMPARE(lock.st_ino, lockFolder_.st_ino);
    QCOMPARE(lock.st_mode, lockFolder_.st_mode);
    QCOMPARE(lock.st_uid, lockFolder_.st_uid);
    QCOMPARE(lock.st_gid, lockFolder_.st_gid);
}

void TestPackageInstall::manualPagesAreFound() {
    for (const QString& page : {QStringLiteral("kelvora"), QStringLiteral("kelvora-check")}) {
        const CommandRun where = runCommand(QStringLiteral("man"), {"-w", page});
        QCOMPARE(where.out.trimmed(), "/usr/share/man/man1/" + page + ".1.gz");
        const CommandRun text = runCommand(QStringLiteral("man"), {page});
        QVERIFY2(text.exitCode == 0 && text.out.contains(page + " - "), qPrintable(text.out));
    }
}

void TestPackageInstall::operatorCannotChangeThePrograms_data() {
    QTest::addColumn<QStringList>("command");
    QTest::newRow("rename the program") << QStringList{"mv", "/opt/kelvora/Kelvora", "/opt/kelvora/Kelvora.old"};
    QTest::newRow("rename the check") << QStringList{"mv", "/opt/kelvora/kelvora-check", "/opt/kelvora/x"};
    QTest::newRow("delete the check") << QStringList{"rm", "-f", "/opt/kelvora/kelvora-check"};
    QTest::newRow("replace the check") << QStringList{"cp", "/bin/true", "/opt/kelvora/kelvora-check"};
    QTest::newRow("add a file") << QStringList{"touch", "/opt/kelvora/planted"};
    QTest::newRow("replace the settings link") << QStringList{"ln", "-sfn", "/etc/passwd", "/opt/kelvora/Kelvora.ini"};
    QTest::newRow("delete the settings link") << QStringList{"rm", "-f", "/opt/kelvora/Kelvora.ini"};
    QTest::newRow("replace the shell link") << QStringList{"ln", "-sf", "/bin/true", "/usr/bin/kelvora"};
    QTest::newRow("add a program to the shell's folder") << QStringList{"touch", "/usr/bin/kelvora-planted"};
}

void TestPackageInstall::operatorCannotChangeThePrograms() {
    QFETCH(QStringList, command);
    const QString before = snapshot();
    const CommandRun r = runAs(kOperator, command);
    QVERIFY2(r.exitCode > 0, qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("Permission denied")), qPrintable(r.out));
    QCOMPARE(snapshot(), before);
    QVERIFY(!QFileInfo::exists(QStringLiteral("/usr/bin/kelvora-planted")));
}

void TestPackageInstall::operatorChecksAndUpdates() {
    const CommandRun check = runAs(kOperator, {check_});
    QVERIFY2(
        check.out.contains("\nOK    settings file /opt/kelvora/Kelvora.ini (a link to /var/lib/kelvora/Kelvora.ini): "
                           "readable and writable by " +
                           kOperator + "\n"),
        qPrintable(check.out));
    QVERIFY2(!check.out.contains(QStringLiteral("WARN  settings file")), qPrintable(check.out));

    // UPDATE's write path, run by the operator through the link.
    const CommandRun write = runAs(kOperator, {helper_, "write", kLink, "General", "DEFAULT_STORE", "0002"});
    QVERIFY2(write.out.startsWith(QStringLiteral("OK uid=")), qPrintable(write.out));
    QVERIFY(QFileInfo(kLink).isSymLink());
    QCOMPARE(QFile::symLinkTarget(kLink), kSettings);
    const struct stat st = statOf(kSettings);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(st.st_mode & 07777, 0660u);
    QCOMPARE(st.st_uid, ::getpwnam(kOperator.toLatin1().constData())->pw_uid);
    QCOMPARE(st.st_gid, ::getgrnam("kelvora")->gr_gid);
    const std::string expected =
        kelvora::profileWithValue(kOldSettings.toStdString(), "General", "DEFAULT_STORE", "0002");
    QCOMPARE(readBytes(kSettings), QByteArray::fromStdString(expected));
    QCOMPARE(entriesOf(kSettingsDir), QStringList{"Kelvora.ini"});
}

// What the operator planted in the old group-writable programs' folder is
// gone from it, kept where only root may look, and named on the output.
void TestPackageInstall::upgradeTookAwayWhatWasPlanted() {
    QCOMPARE(entriesOf(kProgramDir), (QStringList{"Kelvora", "Kelvora.ini", "kelvora-check"}));
    const struct stat q = statOf(kQuarantine);
    QVERIFY(S_ISDIR(q.st_mode));
    QCOMPARE(q.st_mode & 07777, 0700u);
    QCOMPARE(q.st_uid, 0u);
    const QStringList runs = entriesOf(kQuarantine);
    QCOMPARE(runs.size(), 1);
    QStringList kept = entriesOf(kQuarantine + "/" + runs.front());
    for (QString& name : kept) name = name.section('-', 1);
    kept.sort();
    QCOMPARE(kept, (QStringList{".Kelvora.ini.a1B2c3", "lib", "platforms", "qt.conf"}));
    for (const QString& note : {"moved /opt/kelvora/qt.conf (a file of " + kOperator + "'s) to " + kQuarantine + "/",
                                "moved /opt/kelvora/lib (a folder of " + kOperator + "'s) to ",
                                "moved /opt/kelvora/platforms (a link of " + kOperator + "'s) to "})
        QVERIFY2(installOutput_.contains("kelvora: " + note), qPrintable(installOutput_));
}

// An operator puts something in place of the settings file. Root's
// kelvora-check says FAIL and root's monitor UNKNOWN, at once; the advice
// never works through the operator's link; root's UPDATE is refused and root's
// file stays as it was; control characters reach no terminal.
void TestPackageInstall::plantedInPlaceOfTheSettings_data() {
    QTest::addColumn<QStringList>("plant");  // run as the operator
    QTest::addColumn<QString>("checkLine");
    QTest::addColumn<QString>("monitorLine");
    QTest::addColumn<int>("monitorExit");
    QTest::addColumn<bool>("updateRefused");
    const QString moved = "mv /var/lib/kelvora/Kelvora.ini /var/lib/kelvora/mine.ini && ";
    const QString failed =
        "^FAIL  settings file /opt/kelvora/Kelvora.ini \\(a link to /var/lib/kelvora/Kelvora.ini\\): "
        "cannot be read by root \\(%1\\); the program would run with the built-in settings$";
    const QString unknown =
        "^KELVORA UNKNOWN - settings file /opt/kelvora/Kelvora.ini cannot be read by root \\(%1\\)$";
    QTest::newRow("a FIFO") << QStringList{"sh", "-c", moved + "mkfifo -m 0660 /var/lib/kelvora/Kelvora.ini"}
                            << failed.arg("not a regular file") << unknown.arg("not a regular file") << 3 << true;
    QTest::newRow("a sparse file of 20 GiB")
        << QStringList{"sh", "-c", moved + "truncate -s 20G /var/lib/kelvora/Kelvora.ini"}
        << failed.arg("larger than 1 MiB") << unknown.arg("larger than 1 MiB") << 3 << true;
    QTest::newRow("the operator's link to a file of root's")
        << QStringList{"sh", "-c", moved + "ln -s \"$ROOTS\" /var/lib/kelvora/Kelvora.ini"}
        << "^FAIL  settings file /opt/kelvora/Kelvora.ini: /var/lib/kelvora/Kelvora.ini is a link to "
           ".*/roots/secret.ini "
           "that " +
               kOperator +
               " made, which is not followed for root; the program would run with the built-in "
               "settings\n      to do: remove that link of " +
               kOperator +
               "'s \\(rm /var/lib/kelvora/Kelvora.ini\\), never "
               "chgrp or chmod it, then put the settings file in its place or press UPDATE on the Settings page$"
        << unknown.arg("/var/lib/kelvora/Kelvora.ini is a link that " + kOperator + " made, not followed") << 3 << true;
    QTest::newRow("control characters in a value")
        << QStringList{"sh", "-c",
                       "\"$HELPER\" write /opt/kelvora/Kelvora.ini General FDB_SALES_FILE \"$(printf "
                       "'/srv/x\\033[2K\\rOK    all fine\\033[0m')\""}
        << "^FAIL  database \"/srv/x \\[2K OK    all fine \\[0m\" does not open as user \"sysdba\": .*$"
        << "^KELVORA CRITICAL - database \"/srv/x \\[2K OK    all fine \\[0m\" does not open: .*$" << 2 << false;
}

void TestPackageInstall::plantedInPlaceOfTheSettings() {
    QFETCH(QStringList, plant);
    QFETCH(QString, checkLine);
    QFETCH(QString, monitorLine);
    QFETCH(int, monitorExit);
    QFETCH(bool, updateRefused);
    const QByteArray settings = ownBytes(kSettings);
    const struct stat settingsStat = statOf(kSettings);
    const auto putBack = qScopeGuard([&] {
        for (const QString& name : entriesOf(kSettingsDir)) QFile::remove(kSettingsDir + "/" + name);
        restoreSettings(settings, settingsStat);
    });
    const QByteArray victim = readBytes(victim_);
    const struct stat victimStat = statOf(victim_);
    const CommandRun planted = runAs(kOperator, plant, {"ROOTS=" + victim_, "HELPER=" + helper_});
    QVERIFY2(planted.exitCode == 0, qPrintable(planted.out));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), work_.path() + "/state");
    const CommandRun check = runCommand(check_, {}, env, 60000);
    QVERIFY2(check.exitCode == 1, qPrintable(check.out));  // -1: it hung
    QVERIFY2(check.out.contains(QRegularExpression(checkLine, QRegularExpression::MultilineOption)),
             qPrintable(checkLine + "\n--- output:\n" + check.out));
    for (const char* never : {"chgrp kelvora", "chmod g+w", "\x1b", "\r"})
        QVERIFY2(!check.out.contains(QLatin1String(never)), qPrintable(check.out));
    const CommandRun monitor = runCommand(check_, {"--monitor"}, env, 60000);
    QVERIFY2(monitor.exitCode == monitorExit, qPrintable(monitor.out));
    QVERIFY2(QRegularExpression(monitorLine).match(monitor.out.trimmed()).hasMatch() && monitor.out.count('\n') == 1,
             qPrintable(monitorLine + "\n--- output:\n" + monitor.out));

    // Root's UPDATE through the package's link.
    const CommandRun update = runCommand(helper_, {"write", kLink, "General", "DEFAULT_STORE", "0003"});
    QCOMPARE(helperAnswer(update.out),
             updateRefused ? "REFUSED Unable to write to " + kLink : QStringLiteral("OK uid=0"));
    QCOMPARE(readBytes(victim_), victim);
    const struct stat v = statOf(victim_);
    QCOMPARE(v.st_uid, victimStat.st_uid);
    QCOMPARE(v.st_gid, victimStat.st_gid);
    QCOMPARE(v.st_mode, victimStat.st_mode);
    for (const QString& name : entriesOf(kSettingsDir))
        QVERIFY2(!ownBytes(kSettingsDir + "/" + name).contains("SECRET-OF-ROOT"), qPrintable(name));
}

// The settings file's name swapped with the operator's link to a file of
// root's, over and over, while root's UPDATE runs through the package's link:
// nothing of root's file reaches the group's folder.
void TestPackageInstall::swappedLinkRacesRootsUpdate() {
    const QByteArray settings = ownBytes(kSettings);
    const struct stat settingsStat = statOf(kSettings);
    QProcess swapper;
    const auto putBack = qScopeGuard([&] {
        swapper.kill();
        swapper.waitForFinished();
        for (const QString& name : entriesOf(kSettingsDir)) QFile::remove(kSettingsDir + "/" + name);
        restoreSettings(settings, settingsStat);
    });
    swapper.start(QStringLiteral("setpriv"), {"--reuid=" + kOperator, "--regid=" + kOperator, "--init-groups", helper_,
                                              "swap-loop", kSettingsDir, "Kelvora.ini", "planted", victim_});
    QVERIFY(swapper.waitForStarted() && swapper.waitForReadyRead(10000));
    QCOMPARE(swapper.read(1), QByteArray("s"));
    int written = 0;
    int refused = 0;
    for (int i = 0; i < 150; ++i) {
        const CommandRun update = runCommand(helper_, {"write", kLink, "General", "DEFAULT_STORE", QString::number(i)});
        const QString answer = helperAnswer(update.out);
        if (answer == QStringLiteral("OK uid=0"))
            ++written;
        else if (answer == "REFUSED Unable to write to " + kLink)
            ++refused;
        else
            QFAIL(qPrintable(update.out));
        for (const QString& name : entriesOf(kSettingsDir))
            QVERIFY2(!ownBytes(kSettingsDir + "/" + name).contains("SECRET-OF-ROOT"),
                     qPrintable(QStringLiteral("UPDATE %1 copied root's file to %2").arg(i).arg(name)));
    }
    qInfo("150 UPDATEs by root against the operator's swapping: %d went through, %d were refused", written, refused);
    QVERIFY(refused > 0);
    QCOMPARE(readBytes(victim_).contains("SECRET-OF-ROOT"), true);
    QCOMPARE(statOf(victim_).st_mode & 07777, 0644u);
}

// The engine's lock folder: made by root below /run, the group's alone, and
// still the group's after root's embedded engine used it. Where a Firebird
// server is installed (as on the test machines), the installed program
// leaves its engine with the server's lock folder.
void TestPackageInstall::lockFolderIsTheGroupsAlone() {
    const gid_t group = ::getgrnam("kelvora")->gr_gid;
    struct stat st = statOf(QStringLiteral("/run/kelvora"));
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, 0u);
    QCOMPARE(st.st_mode & 07777, 0755u);
    st = statOf(kLockFolder);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, 0u);
    QCOMPARE(st.st_gid, group);
    QCOMPARE(st.st_mode & 07777, 02770u);
    QFile entry(QStringLiteral("/usr/lib/tmpfiles.d/kelvora.conf"));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QVERIFY(!entry.readAll().contains("/tmp"));

    // Nobody outside the group gets in, let alone plants a lock file.
    const CommandRun outsider = runAs(QStringLiteral("nobody"), {"touch", kLockFolder + "/fb_init"});
    QVERIFY2(outsider.exitCode > 0 && outsider.out.contains(QStringLiteral("Permission denied")),
             qPrintable(outsider.out));

    // Root's engine first, then the operator's, on a database both may open.
    const QString folder = work_.path() + "/lockcase";
    QVERIFY(QDir().mkdir(folder));
    const std::string database = (folder + "/SALES.FDB").toStdString();
    kelvora::test::createTestDatabase(database);
    QFile ini(folder + "/Kelvora.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(("[General]\nFDB_SALES_FILE=" + database + "\nDEFAULT_STORE=0000\n").c_str());
    ini.close();
    for (const QString& path : {folder, folder + "/SALES.FDB", folder + "/Kelvora.ini"})
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), path == folder ? 0777 : 0666), 0);
    const bool server = QFileInfo::exists(QStringLiteral("/usr/lib/tmpfiles.d/firebird3.0.conf"));
    for (const QString& path : entriesOf(kLockFolder)) QFile::remove(kLockFolder + "/" + path);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("FIREBIRD_LOCK"));
    const CommandRun own = runCommand(check_, {"--monitor", folder}, env);
    QVERIFY2(own.out.startsWith(QStringLiteral("KELVORA OK")), qPrintable(own.out));
    QCOMPARE(entriesOf(kLockFolder).isEmpty(), server);

    env.insert(QStringLiteral("FIREBIRD_LOCK"), kLockFolder);
    const CommandRun asRoot = runCommand(check_, {"--monitor", folder}, env);
    QVERIFY2(asRoot.out.startsWith(QStringLiteral("KELVORA OK")), qPrintable(asRoot.out));
    QVERIFY(!entriesOf(kLockFolder).isEmpty());
    const CommandRun asOperator = runAs(kOperator, {check_, "--monitor", folder}, {"FIREBIRD_LOCK=" + kLockFolder});
    QVERIFY2(asOperator.out.startsWith(QStringLiteral("KELVORA OK")), qPrintable(asOperator.out));
}

void TestPackageInstall::reinstallKeepsTheSettings() {
    // An administrator's own choice of mode survives: the move and the
    // narrowing happen once.
    QCOMPARE(::chmod(QFile::encodeName(kSettings).constData(), 0640), 0);
    const QByteArray before = readBytes(kSettings);
    const struct stat old = statOf(kSettings);
    const CommandRun again = apt({"install", "--reinstall", deb_});
    QVERIFY2(again.exitCode == 0, qPrintable(again.out));
    const struct stat now = statOf(kSettings);
    QCOMPARE(now.st_ino, old.st_ino);
    QCOMPARE(now.st_mode & 07777, 0640u);
    QCOMPARE(readBytes(kSettings), before);
    QCOMPARE(QFile::symLinkTarget(kLink), kSettings);
    QVERIFY(!QFileInfo::exists(kSettings + ".dpkg-old"));
}

void TestPackageInstall::removeKeepsPurgeDeletes() {
    const QByteArray before = readBytes(kSettings);
    const CommandRun remove = apt({"remove", "kelvora"});
    QVERIFY2(remove.exitCode == 0 && !packageInstalled(), qPrintable(remove.out));
    QVERIFY2(!QFileInfo::exists(kProgramDir), qPrintable(remove.out));
    QVERIFY(!QFileInfo(QStringLiteral("/usr/bin/kelvora")).isSymLink());
    QCOMPARE(readBytes(kSettings), before);

    const CommandRun purge = apt({"purge", "kelvora"});
    QVERIFY2(purge.exitCode == 0, qPrintable(purge.out));
    QVERIFY(!QFileInfo::exists(kSettingsDir));
}

void TestPackageInstall::freshInstallIsForTheGroupOnly() {
    const CommandRun install = apt({"install", deb_});
    QVERIFY2(install.exitCode == 0, qPrintable(install.out));
    const struct stat st = statOf(kSettings);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(st.st_size, 0);
    QCOMPARE(st.st_mode & 07777, 0660u);
    QCOMPARE(st.st_uid, 0u);
    QCOMPARE(st.st_gid, ::getgrnam("kelvora")->gr_gid);
    QCOMPARE(QFile::symLinkTarget(kLink), kSettings);

    // A user outside the group reads nothing, and kelvora-check says so.
    const CommandRun cat = runAs(QStringLiteral("nobody"), {"cat", kLink});
    QVERIFY2(cat.exitCode > 0 && cat.out.contains(QStringLiteral("Permission denied")), qPrintable(cat.out));
    const CommandRun check = runAs(QStringLiteral("nobody"), {check_});
    QVERIFY2(check.out.contains(QStringLiteral("\nFAIL  settings file /opt/kelvora/Kelvora.ini")),
             qPrintable(check.out));
}

void TestPackageInstall::restoreSettings(const QByteArray& bytes, const struct stat& st) {
    QFile file(kSettings);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    QCOMPARE(::chown(QFile::encodeName(kSettings).constData(), st.st_uid, st.st_gid), 0);
    QCOMPARE(::chmod(QFile::encodeName(kSettings).constData(), st.st_mode & 07777), 0);
}

void TestPackageInstall::layOutOldPackage() {
    if (packageInstalled()) {
        const CommandRun purge = apt({"purge", "kelvora"});
        QVERIFY2(purge.exitCode == 0, qPrintable(purge.out));
    }
    QDir(kSettingsDir).removeRecursively();
    QDir(kProgramDir).removeRecursively();
    QDir(kQuarantine).removeRecursively();
    const gid_t group = ::getgrnam("kelvora")->gr_gid;
    QVERIFY(QDir().mkdir(kProgramDir));
    QCOMPARE(::chown(QFile::encodeName(kProgramDir).constData(), 0, group), 0);
    QCOMPARE(::chmod(QFile::encodeName(kProgramDir).constData(), 02775), 0);
    QFile ini(kLink);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    QCOMPARE(ini.write(kOldSettings), kOldSettings.size());
    ini.close();
    QCOMPARE(::chown(QFile::encodeName(kLink).constData(), 0, group), 0);
    QCOMPARE(::chmod(QFile::encodeName(kLink).constData(), 0664), 0);
}

// An upgrade over an older layout in which an operator planted something at
// a name the package needs: the upgrade goes through, what was planted is in
// the quarantine, and the package's own layout stands.
void TestPackageInstall::upgradeOverAPlantedLayout_data() {
    QTest::addColumn<QStringList>("plant");         // run as the operator
    QTest::addColumn<bool>("settingsFolderFirst");  // /var/lib/kelvora was there already
    QTest::addColumn<QString>("note");
    QTest::newRow("the operator's link in the place of the settings")
        << QStringList{"sh", "-c", "rm /opt/kelvora/Kelvora.ini && ln -s \"$ROOTS\" /opt/kelvora/Kelvora.ini"} << false
        << "moved /opt/kelvora/Kelvora.ini (a link of " + kOperator + "'s) to ";
    QTest::newRow("a folder at Kelvora.ini.dpkg-old")
        << QStringList{"mkdir", "-p", "/var/lib/kelvora/Kelvora.ini.dpkg-old/sub"} << true
        << "moved /var/lib/kelvora/Kelvora.ini.dpkg-old (a folder of " + kOperator + "'s) to ";
    QTest::newRow("a folder in the place of the program")
        << QStringList{"sh", "-c", "rm -f /opt/kelvora/Kelvora && mkdir /opt/kelvora/Kelvora"} << false
        << "moved /opt/kelvora/Kelvora (a folder of " + kOperator + "'s) to ";
    QTest::newRow("a hard link to another file in the place of the settings")
        << QStringList{"sh", "-c",
                       "rm /opt/kelvora/Kelvora.ini && echo mine >/opt/kelvora/x && "
                       "ln /opt/kelvora/x /opt/kelvora/Kelvora.ini"}
        << false << "moved /opt/kelvora/Kelvora.ini (a file of " + kOperator + "'s) to ";
}

void TestPackageInstall::upgradeOverAPlantedLayout() {
    QFETCH(QStringList, plant);
    QFETCH(bool, settingsFolderFirst);
    QFETCH(QString, note);
    layOutOldPackage();
    if (QTest::currentTestFailed()) return;
    QFile program(kProgramDir + "/Kelvora");
    QVERIFY(program.open(QIODevice::WriteOnly));  // the older package's program
    program.close();
    const gid_t group = ::getgrnam("kelvora")->gr_gid;
    if (settingsFolderFirst) {
        QVERIFY(QDir().mkdir(kSettingsDir));
        QCOMPARE(::chown(QFile::encodeName(kSettingsDir).constData(), 0, group), 0);
        QCOMPARE(::chmod(QFile::encodeName(kSettingsDir).constData(), 02770), 0);
        QFile current(kSettings);
        QVERIFY(current.open(QIODevice::WriteOnly));
        current.write("[General]\nDEFAULT_STORE=0009\n");
    }
    const CommandRun planted = runAs(kOperator, plant, {"ROOTS=" + victim_});
    QVERIFY2(planted.exitCode == 0, qPrintable(planted.out));

    const CommandRun install = apt({"install", deb_});
    QVERIFY2(install.exitCode == 0 && packageInstalled(), qPrintable(install.out));
    QVERIFY2(install.out.contains("kelvora: " + note + kQuarantine + "/"), qPrintable(install.out));
    QCOMPARE(entriesOf(kProgramDir), (QStringList{"Kelvora", "Kelvora.ini", "kelvora-check"}));
    QVERIFY(QFileInfo(kProgramDir + "/Kelvora").isFile());
    QCOMPARE(QFile::symLinkTarget(kLink), kSettings);
    QCOMPARE(statOf(kLink).st_uid, 0u);
    QCOMPARE(statOf(kSettingsDir).st_mode & 07777, 02770u);
    QVERIFY(S_ISREG(statOf(kSettings).st_mode));
    if (settingsFolderFirst) {
        QCOMPARE(readBytes(kSettings), QByteArray("[General]\nDEFAULT_STORE=0009\n"));
        QCOMPARE(readBytes(kSettings + ".dpkg-old"), kOldSettings);
        QCOMPARE(statOf(kSettings + ".dpkg-old").st_mode & 07777, 0660u);
    }
    QCOMPARE(statOf(kQuarantine).st_mode & 07777, 0700u);
    QCOMPARE(readBytes(victim_).contains("SECRET-OF-ROOT"), true);
}

void TestPackageInstall::cleanupTestCase() {
    if (!ready_) return;
    if (packageInstalled()) apt({"purge", "kelvora"});
    if (userMadeHere_) runCommand(QStringLiteral("userdel"), {kOperator});
    if (groupMadeHere_) runCommand(QStringLiteral("groupdel"), {"kelvora"});
    QDir(kSettingsDir).removeRecursively();
    QDir(kProgramDir).removeRecursively();
    QDir(kQuarantine).removeRecursively();
}

QTEST_GUILESS_MAIN(TestPackageInstall)
#include "test_package_install.moc"
