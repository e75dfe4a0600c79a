// What would open an https link, looked up in a made-up desktop: programs
// that only record their start, desktop files and mimeapps.list files in a
// temporary folder. Each case also runs the real xdg-open in that same
// desktop, which must start exactly the program the lookup names, or fail
// when the lookup finds nothing.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <map>

#include "check/https_opener.h"

using kelvora::check::findHttpsOpener;
using kelvora::check::HttpsOpener;
using kelvora::check::OpenerEnvironment;

namespace {

using Kind = HttpsOpener::Kind;

// One lookup case holds what the made-up desktop contains, the environment variables that are set,
// and what findHttpsOpener must report. An empty program means the lookup names nothing, and the
// real xdg-open must then exit non-zero without starting any program.
struct OpenerCase {
    QStringList programs{};              // in the made-up PATH, each recording its start
    std::map<QString, QString> files{};  // path below the folder: content
    QString browser{};                   // BROWSER
    QString desktop{};                   // XDG_CURRENT_DESKTOP
    // By default the kind is None and the program is empty, so a case that sets neither expects
    // nothing to be found.
    Kind kind = Kind::None;
    QString program{};  // the program's name, for Found and TextBrowser
    // how is checked with contains, so an empty how matches any explanation.
    QString how{};      // a part of the explanation
};

// This desktop file's Exec runs surfer, and the file declares the https scheme. A case that places
// it without a surfer program in bin leaves the handler's program missing.
const char* const kSurfer =
    "[Desktop Entry]\nType=Application\nName=Surfer\nExec=surfer %u\n"
    "MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n";
// Names surfer.desktop as the https default. It is written either as mimeapps.list or as a
// desktop's own prefixed list.
const char* const kDefaults = "[Default Applications]\nx-scheme-handler/https=surfer.desktop\n";

// What xdg-open and xdg-mime need besides the browsers, and nothing else:
// no browser of the machine takes part.
const char* const kTools[] = {"sh",       "bash",   "sed",      "awk",      "mawk",    "grep",      "egrep", "cut",
                              "head",     "which",  "readlink", "basename", "dirname", "tr",        "cat",   "xdg-mime",
                              "xdg-open", "printf", "env",      "ls",       "xprop",   "dbus-send", "id"};

}  // namespace

// Lets OpenerCase be carried in a QTest data column.
Q_DECLARE_METATYPE(OpenerCase)

class TestHttpsOpener : public QObject {
    Q_OBJECT
private slots:
    void lookup_data();
    void lookup();
};

void TestHttpsOpener::lookup_data() {
    QTest::addColumn<OpenerCase>("c");
    // With every field at its default, the expected kind is None and no program is named, and the
    // explanation must mention the unset $BROWSER.
    QTest::newRow("nothing") << OpenerCase{.how = "$BROWSER is not set, and no known browser"};
    QTest::newRow("a known browser on PATH")
        << OpenerCase{.programs = {"firefox"}, .kind = Kind::Found, .program = "firefox", .how = "a known browser"};
    // Both programs are installed but x-www-browser is expected, so the lookup's own order of
    // known browsers decides, not the order in this list.
    QTest::newRow("the first known browser wins")
        << OpenerCase{.programs = {"chromium", "x-www-browser"}, .kind = Kind::Found, .program = "x-www-browser"};
    QTest::newRow("only a text-mode browser")
        << OpenerCase{.programs = {"lynx"}, .kind = Kind::TextBrowser, .program = "lynx"};
    QTest::newRow("$BROWSER") << OpenerCase{.programs = {"firefox", "mybrowser"},
                                            .browser = "mybrowser",
                                            .kind = Kind::Found,
                                            .program = "mybrowser",
                                            .how = "$BROWSER"};
    // BROWSER is a colon-separated list whose first entry names no installed program. The lookup
    // must find the second entry's command word, with its option and %s left out.
    QTest::newRow("$BROWSER with %s and a list") << OpenerCase{
        .programs = {"mybrowser"}, .browser = "gone:mybrowser --new %s", .kind = Kind::Found, .program = "mybrowser"};
    // A BROWSER that names nothing installed ends the lookup at None, even though firefox is on
    // PATH.
    QTest::newRow("$BROWSER names no installed program: no known browser tried")
        << OpenerCase{.programs = {"firefox"}, .browser = "gone", .how = "no program of $BROWSER (\"gone\")"};
    QTest::newRow("$BROWSER=xdg-open counts as unset")
        << OpenerCase{.programs = {"firefox"}, .browser = "xdg-open", .kind = Kind::Found, .program = "firefox"};
    QTest::newRow("the user's default handler before the browsers")
        << OpenerCase{.programs = {"firefox", "surfer"},
                      .files = {{"config/mimeapps.list", kDefaults}, {"data/applications/surfer.desktop", kSurfer}},
                      .kind = Kind::Found,
                      .program = "surfer",
                      .how = "the default handler surfer.desktop"};
    QTest::newRow("the desktop's own mimeapps.list") << OpenerCase{
        .programs = {"surfer"},
        .files = {{"config/xfce-mimeapps.list", kDefaults}, {"data/applications/vendor/surfer.desktop", kSurfer}},
        .desktop = "XFCE",
        .kind = Kind::Found,
        .program = "surfer",
        .how = "xfce-mimeapps.list"};
    // mimeapps.list names surfer.desktop, but neither that desktop file nor the surfer program
    // exists, so the lookup passes on to firefox.
    QTest::newRow("a default handler whose program is missing is passed over")
        << OpenerCase{.programs = {"firefox"},
                      .files = {{"config/mimeapps.list", kDefaults}},
                      .kind = Kind::Found,
                      .program = "firefox"};
    // Here the desktop file exists but its Exec program does not. The result is Broken rather than
    // a fall-through to firefox, and the real xdg-open must fail as well.
    QTest::newRow("mimeinfo.cache names an application whose program is missing") << OpenerCase{
        .programs = {"firefox"},
        .files = {{"data/applications/mimeinfo.cache", "[MIME Cache]\nx-scheme-handler/https=surfer.desktop;\n"},
                  {"data/applications/surfer.desktop", kSurfer}},
        .kind = Kind::Broken,
        .how = "runs \"surfer\", which is not installed"};
    QTest::newRow("an application that declares the scheme")
        << OpenerCase{.programs = {"surfer"},
                      .files = {{"data/applications/surfer.desktop", kSurfer}},
                      .kind = Kind::Found,
                      .program = "surfer"};
}

// Builds the desktop in a fresh temporary folder and runs the lookup on an OpenerEnvironment that
// points only into that folder. It then runs the real xdg-open with the same variables and checks
// which fake program recorded its start.
void TestHttpsOpener::lookup() {
    QFETCH(OpenerCase, c);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    for (const char* folder : {"bin", "tools", "home", "config", "data/applications"})
        QVERIFY(QDir().mkpath(root + "/" + folder));
    for (const QString& name : c.programs) {
        QFile program(root + "/bin/" + name);
        QVERIFY(program.open(QIODevice::WriteOnly));
        // Each fake program writes its own $0 into the started file, so the file's content names
        // the program that xdg-open ran.
        program.write(("#!/bin/sh\necho \"$0\" > '" + root + "/started'\n").toUtf8());
        program.close();
        QVERIFY(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    for (const auto& [path, content] : c.files) {
        // Paths such as data/applications/vendor/surfer.desktop need their parent folders created
        // first.
        QVERIFY(QDir().mkpath(QFileInfo(root + "/" + path).path()));
        QFile file(root + "/" + path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content.toUtf8());
    }

    OpenerEnvironment env;
    // bin comes before tools, so a made-up program shadows a real tool of the same name.
    env.path = (root + "/bin:" + root + "/tools").toStdString();
    env.browser = c.browser.toStdString();
    env.home = (root + "/home").toStdString();
    env.configDirs = (root + "/config").toStdString();
    env.dataDirs = (root + "/data").toStdString();
    env.currentDesktop = c.desktop.toStdString();
    const HttpsOpener found = findHttpsOpener(env);
    QVERIFY2(found.kind == c.kind, found.how.c_str());
    // The expected value is the absolute path under bin, and it is the same path the started file
    // must hold later.
    const QString program = c.program.isEmpty() ? QString() : root + "/bin/" + c.program;
    QCOMPARE(QString::fromStdString(found.program), program);
    QVERIFY2(QString::fromStdString(found.how).contains(c.how), found.how.c_str());

    // The real xdg-open, in the same desktop.
    const QString xdgOpen = QStandardPaths::findExecutable("xdg-open");
    // By the time this skip happens, the lookup has already been checked.
    if (xdgOpen.isEmpty()) QSKIP("xdg-open is not installed");
    // Tools that are not found on the machine are simply not linked into tools.
    for (const char* tool : kTools) {
        const QString real = QStandardPaths::findExecutable(tool);
        if (!real.isEmpty()) QVERIFY(QFile::link(real, root + "/tools/" + tool));
    }
    // Starts from an empty environment rather than the system one, so no variable of the machine's
    // own desktop reaches xdg-open.
    QProcessEnvironment clean;
    clean.insert("PATH", QString::fromStdString(env.path));
    clean.insert("HOME", root + "/home");
    clean.insert("XDG_CONFIG_DIRS", root + "/config");
    clean.insert("XDG_DATA_DIRS", root + "/data");
    clean.insert("DISPLAY", ":99");  // as in the window's session
    // Unset values are left out entirely rather than set to empty, matching the empty fields of
    // the lookup's environment.
    if (!c.browser.isEmpty()) clean.insert("BROWSER", c.browser);
    if (!c.desktop.isEmpty()) clean.insert("XDG_CURRENT_DESKTOP", c.desktop);
    QProcess p;
    p.setProcessEnvironment(clean);
    p.start(root + "/tools/xdg-open", {"https://example.invalid/"});
    QVERIFY(p.waitForFinished(30000));
    QFile started(root + "/started");
    // When the lookup names nothing, xdg-open must fail and no fake program may have run.
    // Otherwise the started file must exist and hold exactly the expected program path.
    if (program.isEmpty()) {
        QVERIFY2(p.exitCode() != 0, p.readAllStandardError().constData());
        QVERIFY(!started.exists());
    } else {
        QVERIFY2(started.open(QIODevice::ReadOnly), p.readAllStandardError().constData());
        QCOMPARE(QString::fromUtf8(started.readAll()).trimmed(), program);
    }
}

QTEST_GUILESS_MAIN(TestHttpsOpener)
#include "test_https_opener.moc"
