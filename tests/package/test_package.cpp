// The installed program: `cmake --install` into a temporary root lays out the
// program's folder, the shell link, the desktop entry, the icon, the manual
// pages and the package's documents; the installed program, started through
// a link, reads "Kelvora.ini" beside its real executable, and ends with exit
// code 0 on SIGTERM. The Debian package built by CPack from the same install
// rules holds the same files, depends on packages that exist, and lintian
// and appstreamcli find no error or warning in it.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "tests/package/package_support.h"
#include "tests/support/sales_test_db.h"
#include "tests/support/test_support.h"

using kelvora::test::CommandRun;
using kelvora::test::runCommand;

namespace {

const QString kProgramDir = QStringLiteral("opt/kelvora");

// True once the process holds `path` open.
bool holdsOpen(qint64 pid, const QString& path) {
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QFileInfo& fd : QDir(fdDir).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == path) return true;
    return false;
}

}  // namespace

class TestPackage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void installedTree_data();
    void installedTree();
    void desktopEntry();
    void installedProgramStartsAndEndsOnSigterm();
    void debianPackage();
    void debianDependenciesExist();
    void lintianFindsNothing();
    void appstreamMetadataIsValid();
    void manualPages_data();
    void manualPages();

private:
    QTemporaryDir work_;
    QString root_;
    QString deb_;
    QString debInfo_;
    QString debContents_;
};

void TestPackage::initTestCase() {
    const QString binaryDir = qEnvironmentVariable("KELVORA_BINARY_DIR");
    QVERIFY2(QFile::exists(binaryDir + "/app/Kelvora"), "build the Kelvora target first");
    QVERIFY(work_.isValid());
    root_ = work_.path() + "/root";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), root_);
    const CommandRun install =
        runCommand(QStringLiteral(KELVORA_CMAKE_COMMAND), {"--install", binaryDir, "--prefix", "/"}, env);
    QVERIFY2(install.exitCode == 0, qPrintable(install.out));

    // The package from the same rules, as the packaging command builds it.
    QString why;
    deb_ = kelvora::test::buildDebianPackage(binaryDir, work_.path() + "/deb", &why);
    QVERIFY2(!deb_.isEmpty(), qPrintable(why));
    const CommandRun info = runCommand(QStringLiteral("dpkg-deb"), {"--info", deb_});
    QVERIFY2(info.exitCode == 0, qPrintable(info.out));
    debInfo_ = info.out;
    const CommandRun contents = runCommand(QStringLiteral("dpkg-deb"), {"--contents", deb_});
    QVERIFY2(contents.exitCode == 0, qPrintable(contents.out));
    debContents_ = contents.out;
}

void TestPackage::installedTree_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::newRow("program") << kProgramDir + "/Kelvora" << true;
    QTest::newRow("check command") << kProgramDir + "/kelvora-check" << true;
    QTest::newRow("desktop entry") << "usr/share/applications/kelvora.desktop" << false;
    QTest::newRow("icon") << "usr/share/icons/hicolor/scalable/apps/kelvora.svg" << false;
    QTest::newRow("lock folder entry") << "usr/lib/tmpfiles.d/kelvora.conf" << false;
    QTest::newRow("manual page") << "usr/share/man/man1/kelvora.1.gz" << false;
    QTest::newRow("check's manual page") << "usr/share/man/man1/kelvora-check.1.gz" << false;
    QTest::newRow("copyright") << "usr/share/doc/kelvora/copyright" << false;
    QTest::newRow("changelog") << "usr/share/doc/kelvora/changelog.Debian.gz" << false;
    QTest::newRow("AppStream metadata") << "usr/share/metainfo/invalid.kelvora.Kelvora.metainfo.xml" << false;
    QTest::newRow("lintian overrides") << "usr/share/lintian/overrides/kelvora" << false;
}

void TestPackage::installedTree() {
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo file(root_ + "/" + path);
    QVERIFY2(file.isFile(), qPrintable(file.filePath()));
    QCOMPARE(file.isExecutable(), executable);
    QVERIFY(file.size() > 0);

    // The shell's link leaves /usr for /opt: absolute, as Debian wants it.
    const QFileInfo link(root_ + "/usr/bin/kelvora");
    QVERIFY(link.isSymLink());
    QCOMPARE(link.symLinkTarget(), "/" + kProgramDir + "/Kelvora");
    // Nothing of the tests or tools is installed, and the postinst knows
    // what is: it takes away everything else in that folder.
    QCOMPARE(QDir(root_ + "/" + kProgramDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"Kelvora", "kelvora-check"}));
    QCOMPARE(QDir(root_ + "/" + kProgramDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QString::fromLatin1(KELVORA_SHIPPED_NAMES).split(' '));
}

void TestPackage::desktopEntry() {
    const QString path = root_ + "/usr/share/applications/kelvora.desktop";
    QSettings entry(path, QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    QCOMPARE(entry.value("Type").toString(), QStringLiteral("Application"));
    QCOMPARE(entry.value("Name").toString(), QStringLiteral("Kelvora"));
    QCOMPARE(entry.value("Exec").toString(), "/" + kProgramDir + "/Kelvora");
    QCOMPARE(entry.value("Icon").toString(), QStringLiteral("kelvora"));
    QCOMPARE(entry.value("Terminal").toString(), QStringLiteral("false"));
    QCOMPARE(entry.value("StartupWMClass").toString(), QStringLiteral("Kelvora"));

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty()) QSKIP("desktop-file-validate is not installed (package desktop-file-utils)");
    const CommandRun valid = runCommand(validator, {path});
    QVERIFY2(valid.exitCode == 0 && valid.out.trimmed().isEmpty(), qPrintable(valid.out));
}

void TestPackage::installedProgramStartsAndEndsOnSigterm() {
    const QString programDir = root_ + "/" + kProgramDir;
    const QString db = QDir(work_.path()).absoluteFilePath("SALES.FDB");
    kelvora::test::createTestDatabase(db.toStdString());
    {
        QFile ini(programDir + "/Kelvora.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(("[General]\r\nFDB_SALES_FILE=" + db.toStdString() + "\r\n").c_str());
    }

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    // A link of our own, as the shell's points into the real /opt.
    const QString link = work_.path() + "/kelvora";
    QVERIFY(QFile::link(programDir + "/Kelvora", link));
    program.start(link, {});
    QVERIFY(program.waitForStarted());
    // Start-up connects to the database named in the settings file beside the
    // real executable: the process then holds that file open.
    QTRY_VERIFY_WITH_TIMEOUT(holdsOpen(program.processId(), db) || program.state() != QProcess::Running, 20000);
    QCOMPARE(program.state(), QProcess::Running);
    QTest::qWait(500);  // the window comes up after start-up
    QCOMPARE(program.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(kelvora::test::readJournalRows({db.toStdString(), 3}).empty());  // released
}

void TestPackage::debianPackage() {
    const auto field = [this](const char* name) {
        const QRegularExpression re(QStringLiteral("^ %1: (.*)$").arg(QLatin1String(name)),
                                    QRegularExpression::MultilineOption);
        return re.match(debInfo_).captured(1).trimmed();
    };
    QCOMPARE(field("Package"), QStringLiteral("kelvora"));
    QCOMPARE(field("Version"), QStringLiteral("10.1.2.0-1"));
    QVERIFY(!field("Architecture").isEmpty());
    QVERIFY(!field("Maintainer").isEmpty());
    const QStringList depends = field("Depends").split(QStringLiteral(", "));
    QStringList names;
    for (const QString& d : depends) names << d.section(' ', 0, 0);
    // libqt6gui6 only recommends the platform plugins; without them the
    // window cannot open, so the package names them itself.
    for (const char* needed : {"libqt6widgets6", "libqt6gui6", "libqt6core6", "qt6-qpa-plugins", "libfbclient2",
                               "firebird3.0-server-core", "xdg-utils", "adduser", "libc6", "libstdc++6"})
        QVERIFY2(names.contains(QLatin1String(needed)), qPrintable(field("Depends")));
    for (const char* script : {"preinst", "postinst", "prerm", "postrm"})
        QVERIFY2(debInfo_.contains(QRegularExpression(
                     QStringLiteral("\\d+ bytes,\\s+\\d+ lines\\s+\\*\\s+%1").arg(QLatin1String(script)))),
                 qPrintable(debInfo_));

    // Files, modes and owners as dpkg will lay them down.
    const struct {
        const char* mode;
        const char* path;
    } expected[] = {
        {"-rwxr-xr-x root/root", "./opt/kelvora/Kelvora"},
        {"-rwxr-xr-x root/root", "./opt/kelvora/kelvora-check"},
        {"-rw-r--r-- root/root", "./usr/share/applications/kelvora.desktop"},
        {"-rw-r--r-- root/root", "./usr/share/icons/hicolor/scalable/apps/kelvora.svg"},
        {"-rw-r--r-- root/root", "./usr/lib/tmpfiles.d/kelvora.conf"},
        {"-rw-r--r-- root/root", "./usr/share/man/man1/kelvora.1.gz"},
        {"-rw-r--r-- root/root", "./usr/share/man/man1/kelvora-check.1.gz"},
        {"-rw-r--r-- root/root", "./usr/share/doc/kelvora/copyright"},
        {"-rw-r--r-- root/root", "./usr/share/doc/kelvora/changelog.Debian.gz"},
        {"-rw-r--r-- root/root", "./usr/share/metainfo/invalid.kelvora.Kelvora.metainfo.xml"},
        {"-rw-r--r-- root/root", "./usr/share/lintian/overrides/kelvora"},
        {"lrwxrwxrwx root/root", "./usr/bin/kelvora -> /opt/kelvora/Kelvora"},
    };
    for (const auto& e : expected) {
        const QRegularExpression line(QStringLiteral("^%1\\s+\\d+ \\S+ \\S+ %2$")
                                          .arg(QRegularExpression::escape(QLatin1String(e.mode)),
                                               QRegularExpression::escape(QLatin1String(e.path))),
                                      QRegularExpression::MultilineOption);
        QVERIFY2(debContents_.contains(line), qPrintable(QLatin1String(e.path) + "\n" + debContents_));
    }
    // The settings file is the operators' own, made by the postinst: never a
    // package file that an upgrade would overwrite.
    QVERIFY(!debContents_.contains(QStringLiteral("Kelvora.ini")));
    // Stripped: the package carries no debugging sections.
    const QString extracted = work_.path() + "/extracted";
    QCOMPARE(runCommand(QStringLiteral("dpkg-deb"), {"-x", deb_, extracted}).exitCode, 0);
    QVERIFY(QFileInfo(extracted + "/opt/kelvora/Kelvora").size() <
            QFileInfo(root_ + "/" + kProgramDir + "/Kelvora").size());
}

void TestPackage::debianDependenciesExist() {
    // Every dependency is a real package: it is installed here, where the
    // program builds and runs.
    const QRegularExpression re(QStringLiteral("^ Depends: (.*)$"), QRegularExpression::MultilineOption);
    const QString depends = re.match(debInfo_).captured(1).trimmed();
    QVERIFY(!depends.isEmpty());
    for (const QString& d : depends.split(QStringLiteral(", "))) {
        const QString name = d.section(' ', 0, 0);
        const CommandRun q = runCommand(QStringLiteral("dpkg-query"), {"-W", "-f=${Status}", name});
        QVERIFY2(q.exitCode == 0 && q.out.contains(QStringLiteral("install ok installed")),
                 qPrintable(name + ": " + q.out));
    }
}

namespace {

// Lines of a checker's output that report an error or a warning.
QStringList errorsAndWarnings(const QString& out) {
    QStringList lines;
    for (const QString& line : out.split('\n'))
        if (line.startsWith(QStringLiteral("E: ")) || line.startsWith(QStringLiteral("W: "))) lines << line;
    return lines;
}

QString tool(const char* name, const char* package) {
    const QString path = QStandardPaths::findExecutable(QLatin1String(name));
    if (path.isEmpty())
        qWarning("%s is not installed (Debian package %s; tools/install-deps.sh test installs it)", name, package);
    return path;
}

}  // namespace

void TestPackage::lintianFindsNothing() {
    // Only the tags about /opt are overridden, in the package itself.
    const QString lintian = tool("lintian", "lintian");
    QVERIFY(!lintian.isEmpty());
    const CommandRun r = runCommand(lintian, {"--fail-on", "error,warning", deb_}, {}, 300000);
    QVERIFY2(errorsAndWarnings(r.out).isEmpty() && r.exitCode == 0, qPrintable(r.out));

    const CommandRun overrides = runCommand(lintian, {"--show-overrides", "--tags", "dir-or-file-in-opt", deb_});
    QVERIFY2(overrides.out.count(QStringLiteral("O: kelvora: dir-or-file-in-opt")) == 3, qPrintable(overrides.out));
    QFile file(root_ + "/usr/share/lintian/overrides/kelvora");
    QVERIFY(file.open(QIODevice::ReadOnly));
    for (const QByteArray& line : file.readAll().split('\n'))
        QVERIFY2(line.isEmpty() || line.startsWith("#") || line.startsWith("kelvora: dir-or-file-in-opt ["),
                 line.constData());
}

void TestPackage::appstreamMetadataIsValid() {
    const QString appstreamcli = tool("appstreamcli", "appstream");
    QVERIFY(!appstreamcli.isEmpty());
    const QString metainfo = root_ + "/usr/share/metainfo/invalid.kelvora.Kelvora.metainfo.xml";
    const CommandRun r = runCommand(appstreamcli, {"validate", "--no-net", metainfo});
    QVERIFY2(r.exitCode == 0 && errorsAndWarnings(r.out).isEmpty(), qPrintable(r.out));
    // What it launches is the desktop entry the package installs.
    QFile file(metainfo);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray xml = file.readAll();
    QVERIFY(xml.contains("<launchable type=\"desktop-id\">kelvora.desktop</launchable>"));
    QVERIFY(QFileInfo::exists(root_ + "/usr/share/applications/kelvora.desktop"));
    QCOMPARE(xml.count("<caption>"), xml.count("</screenshot>"));
}

void TestPackage::manualPages_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("name");
    QTest::newRow("kelvora") << "kelvora"
                             << "kelvora - submit a day's payment totals";
    QTest::newRow("kelvora-check") << "kelvora-check"
                                   << "kelvora-check - check what Kelvora's daily";
}

void TestPackage::manualPages() {
    QFETCH(QString, page);
    QFETCH(QString, name);
    const QString path = root_ + "/usr/share/man/man1/" + page + ".1.gz";
    const QString man = tool("man", "man-db");
    QVERIFY(!man.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    env.remove(QStringLiteral("MAN_KEEP_FORMATTING"));  // plain text, no overstrike
    const CommandRun r = runCommand(man, {"--warnings", "-l", path}, env);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    const QString text = r.out;
    QVERIFY2(!text.contains(QStringLiteral("warning:")), qPrintable(text));  // from troff
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES", "ENVIRONMENT", "EXAMPLES", "SEE ALSO"})
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("^%1$").arg(QLatin1String(section)),
                                                  QRegularExpression::MultilineOption)),
                 section);
    QVERIFY2(text.simplified().contains(name), qPrintable(text));
    if (page != QStringLiteral("kelvora-check")) return;
    // Every option that kelvora-check's help names is on its page.
    const CommandRun help = runCommand(root_ + "/" + kProgramDir + "/kelvora-check", {"--help"});
    QCOMPARE(help.exitCode, 0);
    const QRegularExpression option(QStringLiteral("(?<![\\w-])--?[a-z][a-z-]*"));
    for (auto it = option.globalMatch(help.out); it.hasNext();) {
        const QString o = it.next().captured();
        QVERIFY2(text.contains(o), qPrintable(o + " is not on the manual page"));
    }
}

QTEST_GUILESS_MAIN(TestPackage)
#include "test_package.moc"
