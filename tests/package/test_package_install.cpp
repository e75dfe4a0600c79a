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
// It changes the machine (a package, a user, a group), so it runs only as
// root where no kelvora package or folder is there yet, and puts everything
// back at the end.

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "settings/profile_file.h"
#include "tests/package/package_support.h"
#include "tests/support/test_support.h"

using kelvora::test::CommandRun;
using kelvora::test::runCommand;

namespace {

const QString kProgramDir = QStringLiteral("/opt/kelvora");
const QString kLink = QStringLiteral("/opt/kelvora/Kelvora.ini");
const QString kSettingsDir = QStringLiteral("/var/lib/kelvora");
const QString kSettings = QStringLiteral("/var/lib/kelvora/Kelvora.ini");
const QString kOperator = QStringLiteral("kelvoratestop");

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

QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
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
    void reinstallKeepsTheSettings();
    void removeKeepsPurgeDeletes();
    void freshInstallIsForTheGroupOnly();
    void cleanupTestCase();

private:
    // Runs a command as `user` with that user's groups.
    CommandRun runAs(const QString& user, const QStringList& command, const QStringList& env = {});

    QTemporaryDir work_;
    QString deb_;
    QString helper_;
    QString check_ = kProgramDir + "/kelvora-check";
    bool groupMadeHere_ = false;
    bool userMadeHere_ = false;
    bool ready_ = false;
    struct stat lockFolder_ {};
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

    const CommandRun install = apt({"install", deb_});
    QVERIFY2(install.exitCode == 0 && packageInstalled(), qPrintable(install.out));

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

void TestPackageInstall::cleanupTestCase() {
    if (!ready_) return;
    if (packageInstalled()) apt({"purge", "kelvora"});
    if (userMadeHere_) runCommand(QStringLiteral("userdel"), {kOperator});
    if (groupMadeHere_) runCommand(QStringLiteral("groupdel"), {"kelvora"});
    QDir(kSettingsDir).removeRecursively();
    QDir(kProgramDir).removeRecursively();
}

QTEST_GUILESS_MAIN(TestPackageInstall)
#include "test_package_install.moc"
