// The settings file on real files: reading, writing byte for byte, refusals,
// and a write that is never seen half done.
//
// Some cases need another process, profile_file_helper: as an unprivileged
// user, inside a mount namespace with a tiny tmpfs, or as a writer that gets
// killed.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "settings/profile_file.h"
#include "tests/support/planted_file.h"
#include "tests/support/test_support.h"

using kelvora::ProfileFile;
using kelvora::SettingsWriteError;

// Lets posix_spawn and posix_spawnp hand this process's own environment to every child, so the
// helpers, setpriv, unshare and sh all see the test's PATH and settings.
extern char** environ;

namespace {

// N counts the literal's closing NUL, so N - 1 bytes are kept, and NULs inside the literal
// survive. For example, bytes("ab\0cd") has N = 6 and gives 5 bytes, where QByteArray("ab\0cd")
// would stop at "ab". The NUL rows of reading and writing depend on this.
template <std::size_t N>
QByteArray bytes(const char (&s)[N]) {
    return QByteArray(s, static_cast<qsizetype>(N - 1));
}

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one. Tests that must tell them apart also check QFile::exists or the folder entries.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

// Truncate makes shorter content fully replace longer old content. A failed QVERIFY2 or QCOMPARE
// here returns only from this helper, and the calling test goes on.
void writeBytes(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(data), data.size());
}

std::string str(const QString& s) { return s.toStdString(); }

// Hidden takes in the dot-named leftovers such as ".Kelvora.ini.*", and System takes in FIFOs and
// broken links. Sorting makes the comparisons independent of directory order.
QStringList entriesOf(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// The exact refusal text every test compares against. It carries the path as given to ProfileFile,
// so a write through a link is refused with the link's path, not the target's.
QString refusalText(const QString& path) { return QStringLiteral("Unable to write to ") + path; }

// Why inspectSettingsFile finds a planted thing unreadable.
const QString kNotRegular = QStringLiteral("not a regular file");
// Paired with the rows that go past kelvora::kSettingsFileSizeLimit: the sparse file and the file
// one byte over.
const QString kTooLarge = QStringLiteral("larger than 1 MiB");
// Expected both for a planted link owned by another user and for a chain of links in which any
// link is another user's.
const QString kForeign = QStringLiteral("a link that neither root nor this user made");

// Runs argv, waits, returns the exit code (-1 when it did not exit normally)
// and what it printed on stdout.
int runProgram(const std::vector<std::string>& args, QByteArray* output = nullptr) {
    // O_CLOEXEC keeps both ends out of any other child. The dup2 below gives the child a copy on
    // STDOUT_FILENO without that flag, so only that copy survives exec.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the pipe's write end becomes standard output, so whatever the program prints
    // goes into `out`.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    // posix_spawnp takes non-const pointers but does not change the strings. They live in `args`,
    // which outlives the call.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The p variant searches PATH, which "setpriv" and "unshare" need. rc is an error number, not
    // -1 with errno, and the child's pid is valid only when rc is 0.
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // Filled only when the spawn worked. The read loop ends at end-of-file, once every holder of
    // the write end has closed it (the parent's copy was closed just above). Without that close,
    // the loop would never end.
    QByteArray out;
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
    }
    ::close(pipeFds[0]);
    // The caller gets the output even when the spawn failed, in which case it is empty.
    if (output) *output = out;
    // Returns before waiting, because no child exists when the spawn failed.
    if (rc != 0) return -1;
    // Waits only after draining the pipe, so a child that prints more than the pipe holds cannot
    // block forever on its write. EINTR retries the wait.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child killed by a signal also gives -1, the same as a failed spawn. For example, a helper
    // that ends with its usage exit 64 gives 64, not -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The helper's path as fixed at build time by KELVORA_PROFILE_HELPER.
std::string helperExe() { return KELVORA_PROFILE_HELPER; }

// A process that runs until stop(), started with its standard output on a
// pipe; started() once it said its first byte.
class Swapper {
public:
    // Blocks until the child's first byte. swap-loop writes "s" only after it has made its link,
    // so once started() is true the swapping is already under way.
    explicit Swapper(const std::vector<std::string>& args) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Unlike runProgram, there is no addclose of the read end. O_CLOEXEC already closes it in
        // the child at exec.
        const int rc = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        // The write end was closed before this read, so a child that exits without printing gives
        // end-of-file here instead of a hang.
        char said = 0;
        // Needs all three: a spawn that worked, one byte read, and that byte being 's'. When
        // setpriv cannot switch users, this is false and the caller skips.
        started_ = rc == 0 && ::read(pipeFds[0], &said, 1) == 1 && said == 's';
        ::close(pipeFds[0]);
        // With a failed spawn there is nothing to kill. After a successful spawn that did not say
        // "s", pid_ is kept so that stop() still kills and reaps the child.
        if (rc != 0) pid_ = -1;
    }
    // Also runs when a failed QVERIFY leaves the test function early, so the endless loop never
    // outlives the test.
    ~Swapper() { stop(); }
    // Copies would kill and reap the same pid twice.
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;
    bool started() const { return started_; }
    // SIGKILL, because swap-loop never ends by itself. Reaping avoids a zombie, and resetting pid_
    // to -1 makes the later destructor call a no-op after an explicit stop().
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
    }

private:
    // -1 means there is no child to stop: the spawn failed or the child was already reaped.
    pid_t pid_ = -1;
    bool started_ = false;
};

}  // namespace

// Each test function and each data row gets a fresh temporary folder from init(), removed by
// cleanup(). The cases that switch users need root and skip otherwise, and some cases run
// profile_file_helper in a child process.
class TestProfileFile : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp_;

    // Valid only between init() and cleanup(), while tmp_ holds a folder.
    QString pathIn(const QString& name) const { return tmp_->filePath(name); }

    // Writes DEFAULT_STORE=0002 to `path` as user nobody with the given
    // supplementary groups, through a copy of the helper that nobody can
    // reach; `out` is what the helper printed.
    void writeAsNobody(const QString& path, const char* groups, QByteArray* out) {
        // The temporary folder is opened to others (0755) so that nobody can reach both the helper
        // copy and the target path. A test that needs a closed subfolder sets its mode afterwards.
        QCOMPARE(::chmod(QFile::encodeName(tmp_->path()).constData(), 0755), 0);
        const QString helper = pathIn("helper");
        // QFile::copy does not overwrite, so this helper works once per test function. Each row
        // has a fresh folder, so that is enough.
        QVERIFY(QFile::copy(QString::fromStdString(helperExe()), helper));
        QCOMPARE(::chmod(QFile::encodeName(helper).constData(), 0755), 0);
        // `groups` is either "--groups=4242", making nobody a member of the settings folder's
        // group, or "--clear-groups", which leaves nobody with no supplementary groups.
        const int rc = runProgram({"setpriv", "--reuid=nobody", "--regid=nogroup", groups, str(helper), "write",
                                   str(path), "General", "DEFAULT_STORE", "0002"},
                                  out);
        // Both "OK uid=65534" and "REFUSED " count as a working run, and the caller judges which
        // one it expected. A nonzero exit or any other output means setpriv could not run the
        // write, and the test skips. `out` must not be null.
        if (rc != 0 || !(out->startsWith("OK uid=65534") || out->startsWith("REFUSED ")))
            kelvora::test::skipAll("cannot run a write as user nobody with setpriv");
    }

private slots:
    // Runs before every data row, so rows never see each other's files.
    void init() {
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
    }
    // Deleting entries needs write and search rights on each folder, so every subfolder is set to
    // 0700 first. This also clears setgid and read-only modes. Files need no change, since
    // removing them depends only on their folder.
    void cleanup() {
        // Folders made read-only for a test must not stop the clean-up.
        if (tmp_) {
            const QString root = tmp_->path();
            QDirIterator it(root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext()) ::chmod(QFile::encodeName(it.next()).constData(), 0700);
        }
        // Deleting the QTemporaryDir removes the folder and everything in it.
        tmp_.reset();
    }

    // The rows expect the program's file name to get ".ini" in place of its extension. Dots in
    // folder names are left alone, a name with no extension ("/Kelvora") gets ".ini" added, and a
    // bare name stays folder-less.
    void settingsFilePath_data() {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder") << "/opt/kelvora/Kelvora.exe"
                                << "/opt/kelvora/Kelvora.ini";
        QTest::newRow("root folder") << "/Kelvora"
                                     << "/Kelvora.ini";
        QTest::newRow("dots in folder") << "/a.b/c.d/Kelvora.exe"
                                        << "/a.b/c.d/Kelvora.ini";
        QTest::newRow("no folder") << "Kelvora.exe"
                                   << "Kelvora.ini";
    }
    void settingsFilePath() {
        QFETCH(QString, exe);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(kelvora::settingsFilePathFor(str(exe))), expected);
    }

    // `expected` is compared byte for byte. "<default>" stands for "no value found", because
    // reading() passes it as the default.
    void reading_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("expected");

        // One hand-written file for most rows. Section names and keys differ in case and are
        // padded with blanks and tabs, and it holds a comment, a key with no "=", and values in
        // various quotes.
        const QByteArray handWritten = bytes(
            "; written by hand\n"
            "  [ general ]  \n"
            "fdb_sales_file = /srv/pos/sales.fdb  \n"
            "\tDefault_Store\t=\t0042\n"
            "[KELVORA]\n"
            "url=http://h/a=b?c\n"
            "Empty=\n"
            "Blank=   \n"
            ";PWD=commented out\n"
            "USER\n"
            "[Kelvora_Filter]\n"
            "CASHSales='CASH'\n"
            "CreditCardVISA=\"x = 'VISA'\"\n"
            "CreditCardMASTER=\"mismatch'\n"
            "CreditCardAMEX=\"\n"
            "CreditCardOTHER=\"\"\n"
            "OTHER='it''s'\n");
        // Rows that expect `d` expect the lookup to find nothing.
        const QByteArray d = "<default>";
        QTest::newRow("other letter case, blanks")
            << handWritten << QByteArray("General") << QByteArray("FDB_SALES_FILE") << QByteArray("/srv/pos/sales.fdb");
        QTest::newRow("tabs around key and value")
            << handWritten << QByteArray("GENERAL") << QByteArray("DEFAULT_STORE") << QByteArray("0042");
        QTest::newRow("value is all after the first =")
            << handWritten << QByteArray("Kelvora") << QByteArray("URL") << QByteArray("http://h/a=b?c");
        // A key that is present with an empty value is found and gives "", not the default.
        QTest::newRow("empty value is not the default")
            << handWritten << QByteArray("Kelvora") << QByteArray("Empty") << QByteArray("");
        QTest::newRow("blank value is empty")
            << handWritten << QByteArray("Kelvora") << QByteArray("Blank") << QByteArray("");
        // A line starting with ";" is not read as a key, even when it looks like "PWD=...".
        QTest::newRow("comment is no key") << handWritten << QByteArray("Kelvora") << QByteArray("PWD") << d;
        QTest::newRow("line without = is no key") << handWritten << QByteArray("Kelvora") << QByteArray("USER") << d;
        QTest::newRow("missing key") << handWritten << QByteArray("General") << QByteArray("URL") << d;
        QTest::newRow("missing section") << handWritten << QByteArray("Other") << QByteArray("URL") << d;
        QTest::newRow("single quotes removed")
            << handWritten << QByteArray("Kelvora_Filter") << QByteArray("CASHSales") << QByteArray("CASH");
        QTest::newRow("double quotes removed")
            << handWritten << QByteArray("Kelvora_Filter") << QByteArray("CreditCardVISA") << QByteArray("x = 'VISA'");
        // Quotes come off only when the first and last bytes are the same kind of quote. A double
        // quote paired with a single quote stays as written.
        QTest::newRow("mismatched pair stays") << handWritten << QByteArray("Kelvora_Filter")
                                               << QByteArray("CreditCardMASTER") << QByteArray("\"mismatch'");
        // A single '"' is both first and last byte but not a pair, so it stays.
        QTest::newRow("lone quote stays")
            << handWritten << QByteArray("Kelvora_Filter") << QByteArray("CreditCardAMEX") << QByteArray("\"");
        QTest::newRow("quoted empty") << handWritten << QByteArray("Kelvora_Filter") << QByteArray("CreditCardOTHER")
                                      << QByteArray("");
        // Only the outer pair is removed, and doubled quotes inside are not unescaped: 'it''s'
        // gives it''s.
        QTest::newRow("only the outer pair")
            << handWritten << QByteArray("Kelvora_Filter") << QByteArray("OTHER") << QByteArray("it''s");

        // Two sections named S and s count as the same name, but only the first one is searched.
        // Its first A wins, and B, which only the second one holds, is not found.
        const QByteArray duplicates = bytes(
            "[S]\nA=first\nA=second\n"
            "[T]\nX=1\n"
            "[s]\nA=third\nB=only in the second S\n");
        QTest::newRow("first key counts") << duplicates << QByteArray("S") << QByteArray("a") << QByteArray("first");
        QTest::newRow("only the first section counts") << duplicates << QByteArray("S") << QByteArray("B") << d;
        QTest::newRow("section ends at the next") << duplicates << QByteArray("T") << QByteArray("A") << d;

        // Lines before the first header do not belong to a section named "", so A is not found.
        QTest::newRow("keys before any section")
            << QByteArray("A=1\n[S]\nB=2\n") << QByteArray("") << QByteArray("A") << d;
        QTest::newRow("CR LF") << QByteArray("[S]\r\nA=1\r\nB= two \r\n") << QByteArray("S") << QByteArray("B")
                               << QByteArray("two");
        QTest::newRow("CR LF quoted") << QByteArray("[S]\r\nA='1'\r\n") << QByteArray("S") << QByteArray("A")
                                      << QByteArray("1");
        // Only LF ends a line. "A=1\rB=2" is a single line whose key is A, so B is not found.
        QTest::newRow("lone CR is no line end")
            << QByteArray("[S]\nA=1\rB=2\n") << QByteArray("S") << QByteArray("B") << d;
        QTest::newRow("no line end at the end")
            << QByteArray("[S]\nA=last") << QByteArray("S") << QByteArray("A") << QByteArray("last");
        // Bytes above 127 pass through untouched; nothing is decoded.
        QTest::newRow("bytes above 127") << QByteArray("[S]\nA=Caf\xe9 \xc3\xa9\xff\n") << QByteArray("S")
                                         << QByteArray("A") << QByteArray("Caf\xe9 \xc3\xa9\xff");
        // Case is folded for ASCII letters only: T matches t, but the bytes \xc9 and \xe9 are
        // compared exactly, so the section is not found.
        QTest::newRow("letter case of ASCII only")
            << QByteArray("[\xc9T\xc9]\nA=1\n") << QByteArray("\xe9t\xe9") << QByteArray("A") << d;
        // bytes() keeps the NUL in the file's content, and the value read stops at it: "ab".
        QTest::newRow("NUL ends the value")
            << bytes("[S]\nA=ab\0cd\n") << QByteArray("S") << QByteArray("A") << QByteArray("ab");
        // A UTF-8 byte-order mark in front of the first header does not stop "[S]" from being
        // recognised.
        QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf[S]\nA=1\n") << QByteArray("S") << QByteArray("A")
                                         << QByteArray("1");
        // "[T" has no closing bracket, so it starts no section, and A is still read as part of
        // [S].
        QTest::newRow("[ without ] starts no section")
            << QByteArray("[S]\n[T\nA=1\n") << QByteArray("S") << QByteArray("A") << QByteArray("1");
        // Text after "]" on a header line is ignored.
        QTest::newRow("text after ]") << QByteArray("[S] ; note\nA=1\n") << QByteArray("S") << QByteArray("A")
                                      << QByteArray("1");

        // Values are cut to 2047 bytes: 3000 'v' bytes read back as the first 2047.
        const QByteArray longValue(3000, 'v');
        QTest::newRow("3000 characters") << QByteArray("[S]\nA=" + longValue + "\n") << QByteArray("S")
                                         << QByteArray("A") << longValue.left(2047);
        // The quotes come off first and the cut follows: "\"" plus 3000 v plus "\"" gives 2047 v.
        // Cutting first would leave a leading quote and no closing one.
        QTest::newRow("quotes come off before the cut") << QByteArray("[S]\nA=\"" + longValue + "\"\n")
                                                        << QByteArray("S") << QByteArray("A") << longValue.left(2047);
        // The boundary case: exactly 2047 bytes come back unchanged.
        QTest::newRow("2047 characters") << QByteArray("[S]\nA=" + longValue.left(2047) + "\n") << QByteArray("S")
                                         << QByteArray("A") << longValue.left(2047);
    }
    // Each row writes its content, reads one key, then checks that the read left the file's bytes
    // as they were.
    void reading() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, expected);
        const QString path = pathIn("Kelvora.ini");
        writeBytes(path, content);
        const ProfileFile file(str(path));
        QCOMPARE(QByteArray::fromStdString(file.readString(section.toStdString(), key.toStdString(), "<default>")),
                 expected);
        QCOMPARE(readBytes(path), content);
    }

    // Reading a missing file gives the default and creates nothing, so the folder stays empty.
    void readingTouchesNoFile() {
        const QString path = pathIn("Kelvora.ini");
        // One ProfileFile object is used for every read below, so the outside edits show that it
        // keeps no cache.
        const ProfileFile file(str(path));
        QCOMPARE(file.readString("General", "DEFAULT_STORE", "0000"), std::string("0000"));
        QCOMPARE(file.readString("General", "FDB_SALES_FILE", ""), std::string(""));
        QVERIFY(entriesOf(tmp_->path()).isEmpty());

        // Every read goes to the file: an outside edit shows at once.
        writeBytes(path, "[General]\nDEFAULT_STORE=0001\n");
        QCOMPARE(file.readString("General", "DEFAULT_STORE", "0000"), std::string("0001"));
        writeBytes(path, "[General]\nDEFAULT_STORE=0002\n");
        QCOMPARE(file.readString("General", "DEFAULT_STORE", "0000"), std::string("0002"));

        // A folder where the file should be reads as a missing file.
        const ProfileFile folder(str(tmp_->path()));
        // The temporary folder itself is given as the file path, and the read returns the default
        // instead of failing.
        QCOMPARE(folder.readString("General", "DEFAULT_STORE", "0000"), std::string("0000"));
    }

    // `exists` false means there is no file before the write, and then `before` is empty. `after`
    // is the exact byte content expected afterwards.
    void writing_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("new file") << false << QByteArray() << QByteArray("General") << QByteArray("DEFAULT_STORE")
                                  << QByteArray("0001") << QByteArray("[General]\nDEFAULT_STORE=0001\n");
        QTest::newRow("empty file") << true << QByteArray() << QByteArray("S") << QByteArray("K") << QByteArray("v")
                                    << QByteArray("[S]\nK=v\n");

        // Holds a comment and a blank line, keys the program does not know, a section with the
        // same key name, a line that is neither key nor header, and a second [general] that
        // differs from the first only in case.
        const QByteArray mixed = bytes(
            "; Kelvora settings\n"
            "\n"
            "[General]\n"
            "FDB_SALES_FILE = /old/sales.fdb\n"
            "Unknown=kept\n"
            "; trailing comment of General\n"
            "\n"
            "[Foreign]\n"
            "DEFAULT_STORE=not ours\n"
            "garbage line\n"
            "[general]\n"
            "DEFAULT_STORE=duplicate section\n");
        // Only the value changes: the file's own key spelling and the blanks around "=" stay.
        // "FDB_SALES_FILE = /old/sales.fdb" becomes "FDB_SALES_FILE = /new/sales.fdb".
        QTest::newRow("replace keeps spelling and blanks")
            << true << mixed << QByteArray("GENERAL") << QByteArray("fdb_sales_file") << QByteArray("/new/sales.fdb")
            << QByteArray(mixed).replace("FDB_SALES_FILE = /old/sales.fdb", "FDB_SALES_FILE = /new/sales.fdb");
        // The new key goes straight after the last key of the first [General], ahead of its
        // trailing comment and blank line. The second [general] is not touched.
        QTest::newRow("new key after the last key of the first section")
            << true << mixed << QByteArray("General") << QByteArray("DEFAULT_STORE") << QByteArray("0001")
            << QByteArray(mixed).replace("Unknown=kept\n", "Unknown=kept\nDEFAULT_STORE=0001\n");
        // A new section is added at the end, behind one blank line.
        QTest::newRow("new section after a blank line")
            << true << mixed << QByteArray("Kelvora") << QByteArray("URL") << QByteArray("http://h/")
            << QByteArray(mixed + "\n[Kelvora]\nURL=http://h/\n");
        // When the file already ends with a blank line, none is added, so the sections stay one
        // blank line apart.
        QTest::newRow("no second blank line")
            << true << QByteArray("[A]\nx=1\n\n") << QByteArray("B") << QByteArray("y") << QByteArray("2")
            << QByteArray("[A]\nx=1\n\n[B]\ny=2\n");
        // The missing line end after "x=1" is added before the blank line and the new section.
        QTest::newRow("no line end at the end, new section")
            << true << QByteArray("[A]\nx=1") << QByteArray("B") << QByteArray("y") << QByteArray("2")
            << QByteArray("[A]\nx=1\n\n[B]\ny=2\n");
        // The new key is put on a line of its own, after an LF added behind "x=1".
        QTest::newRow("no line end at the end, new key")
            << true << QByteArray("[A]\nx=1") << QByteArray("A") << QByteArray("y") << QByteArray("2")
            << QByteArray("[A]\nx=1\ny=2\n");
        // Replacing a value does not add the line end that was missing: the result is "[A]\nx=2".
        QTest::newRow("no line end at the end, replace")
            << true << QByteArray("[A]\nx=1") << QByteArray("A") << QByteArray("x") << QByteArray("2")
            << QByteArray("[A]\nx=2");
        // In a section with no keys, the new key goes right after the header, ahead of the
        // comment. The section is found as "a" although the file says [A].
        QTest::newRow("section without keys")
            << true << QByteArray("[A]\n; nothing yet\n\n[B]\n") << QByteArray("a") << QByteArray("k")
            << QByteArray("v") << QByteArray("[A]\nk=v\n; nothing yet\n\n[B]\n");
        QTest::newRow("section header last, without line end")
            << true << QByteArray("[A]") << QByteArray("A") << QByteArray("k") << QByteArray("v")
            << QByteArray("[A]\nk=v\n");
        // Only the first K of the first [S] changes. The second K and the second section stay as
        // they were.
        QTest::newRow("duplicates: the first key of the first section")
            << true << QByteArray("[S]\nK=1\nK=2\n[S]\nK=3\n") << QByteArray("s") << QByteArray("k")
            << QByteArray("new") << QByteArray("[S]\nK=new\nK=2\n[S]\nK=3\n");

        // New lines take the file's CR LF line ends, as the three CR LF rows below expect.
        const QByteArray crlf = "; crlf\r\n[General]\r\nFDB_SALES_FILE=a\r\n\r\n[Other]\r\nx=1\r\n";
        QTest::newRow("CR LF replace") << true << crlf << QByteArray("General") << QByteArray("FDB_SALES_FILE")
                                       << QByteArray("b")
                                       << QByteArray(
                                              "; crlf\r\n[General]\r\nFDB_SALES_FILE=b\r\n\r\n[Other]\r\nx=1\r\n");
        QTest::newRow("CR LF new key")
            << true << crlf << QByteArray("General") << QByteArray("DEFAULT_STORE") << QByteArray("7")
            << QByteArray("; crlf\r\n[General]\r\nFDB_SALES_FILE=a\r\nDEFAULT_STORE=7\r\n\r\n[Other]\r\nx=1\r\n");
        QTest::newRow("CR LF new section") << true << crlf << QByteArray("Kelvora") << QByteArray("URL")
                                           << QByteArray("u") << QByteArray(crlf + "\r\n[Kelvora]\r\nURL=u\r\n");

        // An empty value keeps the key's spelling and the blank before "=" and after it: "K = ".
        QTest::newRow("empty value") << true << QByteArray("[S]\nK = old\n") << QByteArray("S") << QByteArray("K")
                                     << QByteArray("") << QByteArray("[S]\nK = \n");
        // Found by the fuzzer: a CR kept behind "=" joined the LF into a CR LF.
        QTest::newRow("blanks behind = other than spaces and tabs go")
            << true << QByteArray("[S]\nK =\r\rold\n") << QByteArray("S") << QByteArray("K") << QByteArray("")
            << QByteArray("[S]\nK =\n");
        // Each CR and each LF in the value becomes a blank, so a value cannot start a new line or
        // a new section. "x\r\n[Kelvora]..." gives "x  [Kelvora] ...", with two blanks for CR LF.
        QTest::newRow("line breaks in the value become blanks")
            << true << QByteArray("[General]\nFDB_SALES_FILE=a\n") << QByteArray("General")
            << QByteArray("FDB_SALES_FILE") << QByteArray("x\r\n[Kelvora]\nURL=http://evil/\r")
            << QByteArray("[General]\nFDB_SALES_FILE=x  [Kelvora] URL=http://evil/ \n");
        // The same rule holds for names: "A\n[B" gives the header "[A [B]", and "k\r\nz" gives the
        // key "k  z".
        QTest::newRow("line breaks in names become blanks")
            << false << QByteArray() << QByteArray("A\n[B") << QByteArray("k\r\nz") << QByteArray("v")
            << QByteArray("[A [B]\nk  z=v\n");
        // A value is written only up to its first NUL: "ab\0cd" gives "K=ab".
        QTest::newRow("NUL ends the value") << true << QByteArray("[S]\nK=1\n") << QByteArray("S") << QByteArray("K")
                                            << bytes("ab\0cd") << QByteArray("[S]\nK=ab\n");
        // The file's byte-order mark and bytes above 127 are kept unchanged, in the file and in
        // the new value alike.
        QTest::newRow("bytes above 127 and the byte-order mark stay")
            << true << QByteArray("\xef\xbb\xbf[S]\nK=\xe9\n") << QByteArray("S") << QByteArray("K")
            << QByteArray("\xff\xc3\xa9") << QByteArray("\xef\xbb\xbf[S]\nK=\xff\xc3\xa9\n");
    }
    // Each row checks three things: the bytes written, that no temporary file is left beside the
    // file, and that kelvora::profileWithValue turns `before` into the same `after` in memory.
    void writing() {
        QFETCH(bool, exists);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, after);
        const QString path = pathIn("Kelvora.ini");
        if (exists) writeBytes(path, before);
        ProfileFile file(str(path));
        file.writeString(section.toStdString(), key.toStdString(), value.toStdString());
        QCOMPARE(readBytes(path), after);
        QCOMPARE(entriesOf(tmp_->path()), QStringList{QStringLiteral("Kelvora.ini")});
        QCOMPARE(kelvora::profileWithValue(before.toStdString(), section.toStdString(), key.toStdString(),
                                           value.toStdString()),
                 after.toStdString());
    }

    // The keys that "UPDATE" writes, on a missing file, in its order.
    void updateCreatesTheFile() {
        // Each write opens the file afresh. The first one creates it with [General], and every
        // later new section is added after a blank line, in the order written.
        const QString path = pathIn("Kelvora.ini");
        ProfileFile file(str(path));
        const char* const filters[] = {"CASHSales",      "CreditCardVISA",  "CreditCardMASTER",
                                       "CreditCardAMEX", "CreditCardOTHER", "OTHER"};
        file.writeString("General", "FDB_SALES_FILE", "/srv/sales.fdb");
        file.writeString("General", "DEFAULT_STORE", "0000");
        file.writeString("Kelvora", "URL", "http://h/SubmitSales.asmx/SubmitSalesTransaction?");
        file.writeString("Kelvora", "USER", "userName=YR34418054");
        file.writeString("Kelvora", "PWD", "&password=70261384");
        for (const char* f : filters) file.writeString("Kelvora_Filter", f, std::string("Pymt_MASCODE='") + f + "'");
        // Writing "" replaces the earlier OTHER value, giving "OTHER=" in the file.
        file.writeString("Kelvora_Filter", "OTHER", "");  // cleared by the operator

        QCOMPARE(readBytes(path), QByteArray("[General]\n"
                                             "FDB_SALES_FILE=/srv/sales.fdb\n"
                                             "DEFAULT_STORE=0000\n"
                                             "\n"
                                             "[Kelvora]\n"
                                             "URL=http://h/SubmitSales.asmx/SubmitSalesTransaction?\n"
                                             "USER=userName=YR34418054\n"
                                             "PWD=&password=70261384\n"
                                             "\n"
                                             "[Kelvora_Filter]\n"
                                             "CASHSales=Pymt_MASCODE='CASHSales'\n"
                                             "CreditCardVISA=Pymt_MASCODE='CreditCardVISA'\n"
                                             "CreditCardMASTER=Pymt_MASCODE='CreditCardMASTER'\n"
                                             "CreditCardAMEX=Pymt_MASCODE='CreditCardAMEX'\n"
                                             "CreditCardOTHER=Pymt_MASCODE='CreditCardOTHER'\n"
                                             "OTHER=\n"));
        // The key is present, so the read gives "" and not the default passed.
        QCOMPARE(file.readString("Kelvora_Filter", "OTHER", "Pymt_MASCODE='OTHER'"), std::string(""));
        // Section and key are found whatever their case.
        QCOMPARE(file.readString("kelvora", "user", ""), std::string("userName=YR34418054"));
        // CASHSales exists only in [Kelvora_Filter], so the lookup in [Kelvora] gives the default.
        QCOMPARE(file.readString("Kelvora", "CASHSales", "&cashSales=0"), std::string("&cashSales=0"));
    }

    // The file holds passwords. A new one is its owner's alone, or also the
    // group's in a setgid folder (the package's settings folder); an update
    // keeps the old owner, group and mode, a wide mode too (the package
    // narrows that once), whatever the umask.
    void modes_data() {
        // `mode` is the full permission the file must have after the write.
        QTest::addColumn<bool>("setgidFolder");
        QTest::addColumn<int>("oldMode");  // -1: no file yet
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("mode");
        // A new file gets 0600 whatever the umask. The row with umask 0 shows the mode does not
        // come from the umask.
        QTest::newRow("new file") << false << -1 << 022 << 0600;
        QTest::newRow("new file, no umask") << false << -1 << 0 << 0600;
        // In a setgid folder a new file gets 0660, even with umask 077.
        QTest::newRow("new file in a setgid folder") << true << -1 << 077 << 0660;
        QTest::newRow("updated 0640") << false << 0640 << 077 << 0640;
        // An update keeps a wide old mode such as 0664.
        QTest::newRow("updated 0664 stays") << false << 0664 << 022 << 0664;
        // An update keeps 0600 in a setgid folder rather than widening it to 0660.
        QTest::newRow("updated 0600 in a setgid folder") << true << 0600 << 0 << 0600;
    }
    void modes() {
        QFETCH(bool, setgidFolder);
        QFETCH(int, oldMode);
        QFETCH(int, umask);
        QFETCH(int, mode);
        // As root, the folder is given group 4242, which differs from the process's own, so an
        // inherited group can be seen. A non-root user can only chown to groups it is in, so it
        // uses its own egid.
        const bool root = ::geteuid() == 0;
        const gid_t folderGroup = root ? 4242 : ::getegid();
        QVERIFY(QDir(tmp_->path()).mkdir("app"));
        const QByteArray folder = QFile::encodeName(pathIn("app"));
        if (setgidFolder) {
            QCOMPARE(::chown(folder.constData(), static_cast<uid_t>(-1), folderGroup), 0);
            // 02770 sets the setgid bit, which is what the setgidFolder rows are about.
            QCOMPARE(::chmod(folder.constData(), 02770), 0);
        }
        const QString path = pathIn("app/Kelvora.ini");
        const QByteArray name = QFile::encodeName(path);
        if (oldMode >= 0) {
            writeBytes(path, "[S]\nK=1\n");
            QCOMPARE(::chmod(name.constData(), static_cast<mode_t>(oldMode)), 0);
            // As root, the old file is handed to 65534:65534, so that an update is shown to keep a
            // foreign owner rather than making root the owner.
            if (root) QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
        }
        // The umask is changed only around the write, and the old one is restored at once so other
        // tests keep theirs.
        const mode_t oldMask = ::umask(static_cast<mode_t>(umask));
        ProfileFile(str(path)).writeString("S", "K", "2");
        ::umask(oldMask);

        struct stat st {};
        QCOMPARE(::stat(name.constData(), &st), 0);
        // Masking with 07777 also compares the setuid, setgid and sticky bits, so any stray bit
        // fails the row.
        QCOMPARE(st.st_mode & 07777, static_cast<mode_t>(mode));
        // An updated file owned by another user must keep that owner and group. A new file in a
        // setgid folder must take the folder's group.
        if (root && oldMode >= 0) {
            QCOMPARE(st.st_uid, 65534u);
            QCOMPARE(st.st_gid, 65534u);
        } else if (setgidFolder) {
            QCOMPARE(st.st_gid, folderGroup);
        }
        QCOMPARE(readBytes(path), QByteArray("[S]\nK=2\n"));
    }

    // An operator (not root) writes as the package lays things out: the
    // folder of the link is root's alone, the settings folder is the group's
    // (setgid). The owner becomes the operator; the mode never widens.
    void modesForAnOperator_data() {
        // `gid` is the group the target must end up with, and `mode` its permissions. The owner is
        // always expected to be 65534, the operator.
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("oldMode");  // -1: no file yet
        QTest::addColumn<bool>("oldGroupIsTheOperators");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("gid");
        // Root's 0660 file with group 4242, updated by nobody as a member of 4242: mode and group
        // stay, and only the owner changes.
        QTest::newRow("in the group") << false << 02770 << 0660 << true << 0660 << 4242;
        QTest::newRow("in the group, through a link") << true << 02770 << 0660 << true << 0660 << 4242;
        QTest::newRow("new file through a link") << true << 02770 << -1 << true << 0660 << 4242;
        // Root's 0666 file with group root, in a plain 0777 folder: the new file takes nobody's
        // own group 65534. The old group's write and read rights are dropped, so 0666 becomes 0606
        // and the mode never widens.
        QTest::newRow("group not kept: it loses its rights") << false << 0777 << 0666 << false << 0606 << 65534;
    }
    void modesForAnOperator() {
        QFETCH(bool, throughLink);
        QFETCH(int, folderMode);
        QFETCH(int, oldMode);
        QFETCH(bool, oldGroupIsTheOperators);
        QFETCH(int, mode);
        QFETCH(int, gid);
        // Switching to nobody and handing files to root and group 4242 both need root.
        if (::geteuid() != 0) kelvora::test::skipAll("needs root to switch to an unprivileged user");

        QVERIFY(QDir(tmp_->path()).mkdir("settings"));
        QVERIFY(QDir(tmp_->path()).mkdir("program"));
        const QByteArray folder = QFile::encodeName(pathIn("settings"));
        // Owned by root with group 4242, as the package lays out the settings folder.
        QCOMPARE(::chown(folder.constData(), 0, 4242), 0);
        QCOMPARE(::chmod(folder.constData(), static_cast<mode_t>(folderMode)), 0);

        const QString target = pathIn("settings/Kelvora.ini");
        const QByteArray targetName = QFile::encodeName(target);
        if (oldMode >= 0) {
            writeBytes(target, "; by root\n[General]\nDEFAULT_STORE=0001\n");
            QCOMPARE(::chown(targetName.constData(), 0, oldGroupIsTheOperators ? 4242 : 0), 0);
            QCOMPARE(::chmod(targetName.constData(), static_cast<mode_t>(oldMode)), 0);
        }
        QString path = target;
        if (throughLink) {
            path = pathIn("program/Kelvora.ini");
            // An absolute link from the "program" folder, which only root can write, to the file
            // in "settings".
            QCOMPARE(::symlink(targetName.constData(), QFile::encodeName(path).constData()), 0);
        }

        QByteArray out;
        writeAsNobody(path, "--groups=4242", &out);
        // writeAsNobody's failed checks return only from that helper, so this test stops here by
        // itself.
        if (QTest::currentTestFailed()) return;
        QCOMPARE(out.trimmed(), QByteArray("OK uid=65534"));

        struct stat st {};
        // lstat rather than stat: the target must still be a regular file, not something replaced
        // by a link.
        QCOMPARE(::lstat(targetName.constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(st.st_mode & 07777, static_cast<mode_t>(mode));
        QCOMPARE(st.st_uid, 65534u);
        QCOMPARE(st.st_gid, static_cast<gid_t>(gid));
        QCOMPARE(ProfileFile(str(path)).readString("General", "DEFAULT_STORE", ""), std::string("0002"));
        // No temporary file is left in the settings folder.
        QCOMPARE(entriesOf(pathIn("settings")), QStringList{QStringLiteral("Kelvora.ini")});
        if (throughLink) {
            // The link stays a link to the same place; nothing else appears beside it.
            QCOMPARE(QFileInfo(path).symLinkTarget(), target);
            QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
            QVERIFY(S_ISLNK(st.st_mode));
            QCOMPARE(entriesOf(pathIn("program")), QStringList{QStringLiteral("Kelvora.ini")});
        }
    }

    // The link is relative, so it is resolved against the link's own folder, not the current
    // directory.
    void symlinkIsWrittenThrough() {
        QVERIFY(QDir(tmp_->path()).mkdir("real"));
        const QString target = pathIn("real/settings.ini");
        const QString link = pathIn("Kelvora.ini");
        writeBytes(target, "; target\n[S]\nK=1\n");
        QCOMPARE(::symlink("real/settings.ini", QFile::encodeName(link).constData()), 0);  // relative link

        ProfileFile file(str(link));
        file.writeString("S", "K", "2");
        // The link is still the same link: never replaced by a file, its target never moved.
        QVERIFY(QFileInfo(link).isSymLink());
        // symLinkTarget gives the absolute path, so it is compared with the target's absolute
        // path.
        QCOMPARE(QFile::symLinkTarget(link), QFileInfo(target).absoluteFilePath());
        QCOMPARE(entriesOf(tmp_->path()), (QStringList{QStringLiteral("Kelvora.ini"), QStringLiteral("real")}));
        // settingsFileTarget resolves the link to its target, and returns the path of a plain file
        // unchanged.
        QCOMPARE(QString::fromStdString(kelvora::settingsFileTarget(str(link))), target);
        QCOMPARE(QString::fromStdString(kelvora::settingsFileTarget(str(target))), target);
        QCOMPARE(readBytes(target), QByteArray("; target\n[S]\nK=2\n"));
        QCOMPARE(file.readString("S", "K", ""), std::string("2"));
        // The write does not leave a temporary file beside the target either.
        QCOMPARE(entriesOf(pathIn("real")), QStringList{QStringLiteral("settings.ini")});

        // A chain of links, the last one dangling: the target is created.
        const QString chain = pathIn("chain.ini");
        // chain.ini points by absolute path to dangling.ini, which points by a relative path
        // through "nowhere/..". At this point neither target exists.
        QCOMPARE(::symlink(QFile::encodeName(pathIn("dangling.ini")).constData(), QFile::encodeName(chain).constData()),
                 0);
        QCOMPARE(::symlink("nowhere/../real/new.ini", QFile::encodeName(pathIn("dangling.ini")).constData()), 0);
        // "nowhere/.." resolves only if "nowhere" exists. It is made after the links are created
        // but before the write.
        QVERIFY(QDir(tmp_->path()).mkdir("nowhere"));
        // Both links are followed to the end, real/new.ini is created with the content, and the
        // two links stay links.
        ProfileFile(str(chain)).writeString("S", "K", "v");
        QVERIFY(QFileInfo(chain).isSymLink());
        QVERIFY(QFileInfo(pathIn("dangling.ini")).isSymLink());
        QCOMPARE(readBytes(pathIn("real/new.ini")), QByteArray("[S]\nK=v\n"));
    }

    // A link that another user planted in a group's folder is not followed,
    // so root's UPDATE cannot be steered into a file of root's.
    void foreignLinkIsNotFollowed() {
        // lchown needs root to give the link to 65534. Only the link's owner changes; the target
        // stays root's.
        if (::geteuid() != 0) QSKIP("needs root to give a link to another user");
        QVERIFY(QDir(tmp_->path()).mkdir("real"));
        const QString target = pathIn("real/victim.ini");
        const QString link = pathIn("Kelvora.ini");
        writeBytes(target, "[S]\nK=1\n");
        QCOMPARE(::symlink("real/victim.ini", QFile::encodeName(link).constData()), 0);
        // The link, not its target, becomes nobody's, which is what makes it foreign.
        QCOMPARE(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);

        QVERIFY_THROWS_EXCEPTION(SettingsWriteError, ProfileFile(str(link)).writeString("S", "K", "2"));
        // settingsWriteProblem reports a reason for the same path without any write being tried.
        QVERIFY(!kelvora::settingsWriteProblem(str(link)).empty());
        QCOMPARE(readBytes(target), QByteArray("[S]\nK=1\n"));
        QVERIFY(QFileInfo(link).isSymLink());
    }

    // What an operator of the settings folder's group could plant in place of
    // the file: read at once as missing (the built-in settings), a write
    // refused with the fixed text, the planted thing left as it is.
    void plantedInPlaceOfTheFile_data() {
        // "over" and the two "foreign" cases are built in this test. The others come from
        // kelvora::test::plantInPlaceOfSettings.
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("problem");
        QTest::newRow("a FIFO nobody writes") << "fifo" << kNotRegular;
        QTest::newRow("a folder") << "folder" << kNotRegular;
        // A link whose end is the character device /dev/zero, which counts as not a regular file.
        QTest::newRow("a link to /dev/zero") << "dev-zero" << kNotRegular;
        // Only its size counts: a sparse 20 GiB file is refused by size.
        QTest::newRow("a sparse file of 20 GiB") << "sparse" << kTooLarge;
        QTest::newRow("one byte over 1 MiB") << "over" << kTooLarge;
        QTest::newRow("another user's link to a readable file") << "foreign-link" << kForeign;
        // Kelvora.ini is root's own link, pointing to theirs.ini, nobody's link to elsewhere.ini.
        // One foreign link anywhere in the chain is enough.
        QTest::newRow("a link of root's to another user's link") << "foreign-chain" << kForeign;
    }
    void plantedInPlaceOfTheFile() {
        QFETCH(QString, planted);
        QFETCH(QString, problem);
        const QString path = pathIn("Kelvora.ini");
        const QByteArray name = QFile::encodeName(path);
        const QByteArray readable = "[General]\nDEFAULT_STORE=0042\n";
        // Readable content, then extended with zero bytes by truncate to one byte past the limit.
        if (planted == "over") {
            writeBytes(path, readable);
            QCOMPARE(::truncate(name.constData(), off_t(kelvora::kSettingsFileSizeLimit) + 1), 0);
        } else if (!planted.startsWith("foreign")) {
            QVERIFY(kelvora::test::plantInPlaceOfSettings(path, planted));
        } else {
            // Only the foreign rows need root. The other rows still run without it.
            if (::geteuid() != 0) QSKIP("needs root to give a link to another user");
            writeBytes(pathIn("elsewhere.ini"), readable);
            // For "foreign-link", nobody's link sits at the settings path itself. For
            // "foreign-chain", it sits at theirs.ini, behind root's link.
            const QByteArray link = planted == "foreign-link" ? name : QFile::encodeName(pathIn("theirs.ini"));
            QCOMPARE(::symlink("elsewhere.ini", link.constData()), 0);
            QCOMPARE(::lchown(link.constData(), 65534, 65534), 0);
            if (planted == "foreign-chain") QCOMPARE(::symlink("theirs.ini", name.constData()), 0);
        }
        // Inode and size are kept so it can be checked afterwards that the planted thing was
        // neither replaced nor changed in size.
        struct stat before {};
        QCOMPARE(::lstat(name.constData(), &before), 0);
        const QStringList entries = entriesOf(tmp_->path());

        ProfileFile file(str(path));
        // The default "0000" comes back even where the content behind the path says 0042 (the file
        // over the limit, the foreign links), so such a file is read as missing.
        QCOMPARE(file.readString("General", "DEFAULT_STORE", "0000"), std::string("0000"));
        const kelvora::SettingsFileState state = kelvora::inspectSettingsFile(str(path));
        QCOMPARE(state.kind, kelvora::SettingsFileState::Kind::Unreadable);
        QCOMPARE(QString::fromStdString(state.problem), problem);
        QCOMPARE(QString::fromStdString(kelvora::settingsWriteProblem(str(path))).isEmpty(), false);
        try {
            file.writeString("General", "DEFAULT_STORE", "0001");
            QFAIL("the write was not refused");
        } catch (const SettingsWriteError& e) {
            QCOMPARE(QString::fromStdString(e.what()), refusalText(path));
        }
        struct stat after {};
        QCOMPARE(::lstat(name.constData(), &after), 0);
        // The same inode means nothing was renamed over the planted entry.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_size, before.st_size);
        QCOMPARE(entriesOf(tmp_->path()), entries);
        // The file behind a foreign link keeps its bytes.
        if (planted.startsWith("foreign")) QCOMPARE(readBytes(pathIn("elsewhere.ini")), readable);
    }

    // The limit itself: a file of exactly 1 MiB is read; a write that would
    // take it past the limit is refused and leaves it as it was.
    void fileOfOneMiB() {
        const QString path = pathIn("Kelvora.ini");
        // The content comes to exactly kSettingsFileSizeLimit bytes: 30 bytes of header, key and
        // ";", then limit - 31 'x' bytes and a final "\n".
        QByteArray content = "[General]\nDEFAULT_STORE=0042\n;";
        content += QByteArray(qsizetype(kelvora::kSettingsFileSizeLimit) - content.size() - 1, 'x') + "\n";
        writeBytes(path, content);
        ProfileFile file(str(path));
        QCOMPARE(file.readString("General", "DEFAULT_STORE", "0000"), std::string("0042"));
        QCOMPARE(kelvora::inspectSettingsFile(str(path)).kind, kelvora::SettingsFileState::Kind::Readable);
        // "0043" has the same length as "0042", so the file stays exactly at the limit and the
        // write is allowed.
        file.writeString("General", "DEFAULT_STORE", "0043");  // same size
        // "00430" is one byte longer, which would make limit + 1 bytes, so the write is refused.
        QVERIFY_THROWS_EXCEPTION(SettingsWriteError, file.writeString("General", "DEFAULT_STORE", "00430"));
        // The refused write leaves the last accepted value in place.
        QCOMPARE(file.readString("General", "DEFAULT_STORE", "0000"), std::string("0043"));
        QCOMPARE(entriesOf(tmp_->path()), QStringList{QStringLiteral("Kelvora.ini")});
    }

    void readOnlyFileIsRefusedEvenForRoot() {
        const QString path = pathIn("Kelvora.ini");
        const QByteArray content = "[General]\nDEFAULT_STORE=0001\n";
        writeBytes(path, content);
        // Even a root process, which the kernel would let write this file, is expected to be
        // refused, so the file's mode itself is what counts.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        ProfileFile file(str(path));
        try {
            file.writeString("General", "DEFAULT_STORE", "0002");
            QFAIL("a read-only file was written");
        } catch (const SettingsWriteError& e) {
            QCOMPARE(QString::fromStdString(e.what()), refusalText(path));
        }
        QCOMPARE(readBytes(path), content);
        QCOMPARE(entriesOf(tmp_->path()), QStringList{QStringLiteral("Kelvora.ini")});
        // No write bit was added to the file, not even for a moment.
        QCOMPARE(QFileInfo(path).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
    }

    // Each row points the write at something that is no file, or at a path under one: a folder, a
    // missing folder, a plain file used as a folder, or a link to itself.
    void otherRefusals_data() {
        QTest::addColumn<QString>("relativePath");
        QTest::newRow("a folder") << "sub";
        QTest::newRow("missing folder") << "missing/Kelvora.ini";
        QTest::newRow("a file as folder") << "plain/Kelvora.ini";
        QTest::newRow("symlink loop") << "loop.ini";
    }
    void otherRefusals() {
        QFETCH(QString, relativePath);
        // Every row builds the same layout, so the entries can be compared before and after
        // whichever row runs.
        QVERIFY(QDir(tmp_->path()).mkdir("sub"));
        writeBytes(pathIn("plain"), "x");
        QCOMPARE(::symlink("loop.ini", QFile::encodeName(pathIn("loop.ini")).constData()), 0);
        const QStringList before = entriesOf(tmp_->path());
        const QString path = pathIn(relativePath);
        try {
            ProfileFile(str(path)).writeString("S", "K", "v");
            QFAIL("the write was not refused");
        } catch (const SettingsWriteError& e) {
            QCOMPARE(QString::fromStdString(e.what()), refusalText(path));
        }
        QCOMPARE(entriesOf(tmp_->path()), before);
        // Even the row that names "sub" itself leaves nothing inside it.
        QVERIFY(entriesOf(pathIn("sub")).isEmpty());
    }

    // A writer killed at random moments never leaves a half-written file,
    // and what it leaves behind does not disturb later reads and writes.
    void killedWriterLeavesOldOrNewFile() {
        const std::string exe = helperExe();
        const QString path = pathIn("Kelvora.ini");
        // `a` and `b` have the same size and differ only in Big's bytes, so any mix of the two is
        // neither.
        const auto contentWith = [](char c) {
            return QByteArray("; large values\n[Data]\nBig=") + QByteArray(128 * 1024, c) + "\n\n[Other]\nkeep=1\n";
        };
        const QByteArray a = contentWith('a');
        const QByteArray b = contentWith('b');
        // Kills spread over a few writes, however fast this machine writes (within
        // bounds, to keep the test short on a busy machine).
        auto oneWrite = std::chrono::microseconds::max();
        for (int i = 0; i < 3; ++i) {
            writeBytes(path, a);
            const auto started = std::chrono::steady_clock::now();
            // Each timed write turns `a` into `b`, so every write really changes the file.
            ProfileFile(str(path)).writeString("Data", "Big", std::string(128 * 1024, 'b'));
            oneWrite = std::min(oneWrite, std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now() - started));
            QCOMPARE(readBytes(path), b);
        }
        // The kill window is five times the fastest write, in microseconds, kept between 2000 and
        // 40000. A fastest write of 1500 us gives 7500, and one of 200 us gives 1000, raised to
        // 2000.
        const int window = static_cast<int>(std::clamp<std::int64_t>(5 * oneWrite.count(), 2000, 40000));
        writeBytes(path, a);

        const int kills = 200;
        int changes = 0;
        int completed = 0;
        int interrupted = 0;
        // `last` tracks the content seen after the previous kill, so `changes` counts only kills
        // that left a new content.
        QByteArray last = a;
        auto* random = QRandomGenerator::global();
        for (int i = 0; i < kills; ++i) {
            int pipeFds[2];
            QCOMPARE(::pipe2(pipeFds, O_CLOEXEC), 0);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
            posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
            const std::string p = str(path);
            char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("write-loop"),
                            const_cast<char*>(p.c_str()), nullptr};
            pid_t pid = 0;
            // Spawned by full path, so no PATH search is needed.
            const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
            posix_spawn_file_actions_destroy(&actions);
            ::close(pipeFds[1]);
            QCOMPARE(rc, 0);
            char said = 0;
            // "r" is printed just before the first write, so a kill after it can land anywhere in
            // the writing.
            const bool started = ::read(pipeFds[0], &said, 1) == 1 && said == 'r';
            // Every fourth writer completes a write first, so kills land at
            // every stage and not just during the first write.
            bool wrote = false;
            // Writers i = 0, 4, 8 and so on must first report "w", a finished write. That gives 50
            // of 200 rounds where a kill lands after at least one whole write.
            if (started && i % 4 == 0) wrote = ::read(pipeFds[0], &said, 1) == 1 && said == 'w';
            // A random sleep in [0, window) microseconds spreads the kills across the writes.
            if (started) std::this_thread::sleep_for(std::chrono::microseconds(random->bounded(window)));
            ::kill(pid, SIGKILL);
            ::close(pipeFds[0]);
            if (wrote) ++completed;
            int status = 0;
            // Reaping each writer keeps the next round's file check from racing a writer still
            // alive.
            QCOMPARE(::waitpid(pid, &status, 0), pid);
            QVERIFY(started);
            // write-loop leaves its loop only on a refused write or a failed print, so any exit of
            // its own fails the test.
            QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the writer stopped by itself");

            const QByteArray now = readBytes(path);
            QVERIFY2(
                now == a || now == b,
                qPrintable(
                    QStringLiteral("after kill %1 the file holds %2 bytes of neither content").arg(i).arg(now.size())));
            if (now != last) ++changes;
            last = now;
            // Every entry besides Kelvora.ini is a leftover of an interrupted write. The count is
            // taken fresh each round, so the last value is the total.
            interrupted = static_cast<int>(entriesOf(tmp_->path()).size()) - 1;
        }
        qInfo(
            "%d kills within %d us of a writer's start (one write: %lld us): the content changed %d times, "
            "%d temporary files left by killed writers",
            kills, window, static_cast<long long>(oneWrite.count()), changes, interrupted);
        // Exactly one writer in four must have reported a completed write: 200 / 4 = 50.
        QCOMPARE(completed, kills / 4);
        QVERIFY2(changes > 0, "no completed write showed");
        QVERIFY2(interrupted > 0, "no kill landed during a write");
        // Leftovers may only be dot-named files starting ".Kelvora.ini.", nothing else.
        for (const QString& name : entriesOf(tmp_->path()))
            if (name != QLatin1String("Kelvora.ini"))
                QVERIFY2(name.startsWith(QLatin1String(".Kelvora.ini.")), qPrintable(name));

        // A fresh reader and writer still work on the file that survived, and the leftovers do not
        // get in the way.
        ProfileFile file(str(path));
        QCOMPARE(file.readString("Other", "keep", ""), std::string("1"));
        file.writeString("Data", "Big", "small");
        QCOMPARE(readBytes(path), QByteArray("; large values\n[Data]\nBig=small\n\n[Other]\nkeep=1\n"));
    }

    // Root passes every permission check, so these writes run as "nobody".
    void refusedForAnUnprivilegedUser_data() {
        // The folder mode is an octal string, parsed with base 8 when it is applied.
        QTest::addColumn<QString>("folderMode");
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<bool>("fileWritableByAll");
        QTest::addColumn<bool>("refused");
        QTest::newRow("control: all writable") << "0777" << true << true << false;
        QTest::newRow("control: new file in a writable folder") << "0777" << false << false << false;
        // The file is 0644, so nobody cannot write it.
        QTest::newRow("read-only file in a writable folder") << "0777" << true << false << true;
        // Nobody cannot create an entry in a 0755 folder owned by root.
        QTest::newRow("new file in a read-only folder") << "0755" << false << false << true;
        // The file itself is 0666, yet the write is still refused. This matches writes that create
        // a temporary file in the folder, as the leftovers in killedWriterLeavesOldOrNewFile show.
        QTest::newRow("writable file in a read-only folder") << "0755" << true << true << true;
    }
    void refusedForAnUnprivilegedUser() {
        QFETCH(QString, folderMode);
        QFETCH(bool, fileExists);
        QFETCH(bool, fileWritableByAll);
        QFETCH(bool, refused);
        if (::geteuid() != 0) kelvora::test::skipAll("needs root to switch to an unprivileged user");

        QVERIFY(QDir(tmp_->path()).mkdir("app"));
        const QString folder = pathIn("app");
        // Parsed as octal: "0755" gives 0755.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), static_cast<mode_t>(folderMode.toUInt(nullptr, 8))), 0);

        const QString path = folder + "/Kelvora.ini";
        const QByteArray content = "; owned by root\n[General]\nDEFAULT_STORE=0001\n";
        if (fileExists) {
            writeBytes(path, content);
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), fileWritableByAll ? 0666 : 0644), 0);
        }

        QByteArray out;
        // --clear-groups leaves nobody without root's supplementary groups, so only the "other"
        // permission bits apply.
        writeAsNobody(path, "--clear-groups", &out);
        if (QTest::currentTestFailed()) return;

        if (refused) {
            // The refusal text carries the path as nobody's write saw it.
            QCOMPARE(QString::fromLocal8Bit(out.trimmed()), QStringLiteral("REFUSED ") + refusalText(path));
            if (fileExists)
                QCOMPARE(readBytes(path), content);
            else
                QVERIFY(!QFileInfo::exists(path));
            // A refused write leaves the folder as it was: no new file and no temporary file.
            QCOMPARE(entriesOf(folder), fileExists ? QStringList{QStringLiteral("Kelvora.ini")} : QStringList());
        } else {
            QCOMPARE(out.trimmed(), QByteArray("OK uid=65534"));
            QCOMPARE(ProfileFile(str(path)).readString("General", "DEFAULT_STORE", ""), std::string("0002"));
            QCOMPARE(entriesOf(folder), QStringList{QStringLiteral("Kelvora.ini")});
        }
    }

    // An operator of the settings folder's group swaps the settings file with
    // a link of theirs to a file of root's, over and over (renameat2
    // RENAME_EXCHANGE), while root's UPDATE writes and reads through the
    // package's link: nothing of root's file is ever read or copied.
    void swappedLinkRacesRootsUpdate() {
        if (::geteuid() != 0) kelvora::test::skipAll("needs root to race as another user");
        // Opens the temporary folder so nobody's swapper can reach "settings" and the helper copy.
        QCOMPARE(::chmod(QFile::encodeName(tmp_->path()).constData(), 0755), 0);
        for (const char* folder : {"secret", "settings", "program"}) QVERIFY(QDir(tmp_->path()).mkdir(folder));
        const QByteArray secretFolder = QFile::encodeName(pathIn("secret"));
        // Nobody cannot look into "secret", so root's file can only leak through root's own
        // process.
        QCOMPARE(::chmod(secretFolder.constData(), 0700), 0);
        const QByteArray victim = QFile::encodeName(pathIn("secret/victim.ini"));
        const QByteArray rootsBytes = "; root's own\n[Root]\nToken=SECRET-OF-ROOT\n[General]\nDEFAULT_STORE=9999\n";
        writeBytes(pathIn("secret/victim.ini"), rootsBytes);
        // 0644 makes the file readable by anyone who can reach it, so any copy root's process
        // makes would be readable too.
        QCOMPARE(::chmod(victim.constData(), 0644), 0);
        const QByteArray settings = QFile::encodeName(pathIn("settings"));
        QCOMPARE(::chown(settings.constData(), 0, 4242), 0);
        // Group 4242 may create, rename and delete in the settings folder. The swapper runs with
        // that group.
        QCOMPARE(::chmod(settings.constData(), 02770), 0);
        const QString ini = pathIn("settings/Kelvora.ini");
        writeBytes(ini, "[General]\nDEFAULT_STORE=0001\n");
        QCOMPARE(::chown(QFile::encodeName(ini).constData(), 0, 4242), 0);
        QCOMPARE(::chmod(QFile::encodeName(ini).constData(), 0660), 0);
        const QString link = pathIn("program/Kelvora.ini");
        // The link root writes through lives in "program", which nobody cannot change.
        QCOMPARE(::symlink(QFile::encodeName(ini).constData(), QFile::encodeName(link).constData()), 0);

        const QString helper = pathIn("helper");
        QVERIFY(QFile::copy(QString::fromStdString(helperExe()), helper));
        QCOMPARE(::chmod(QFile::encodeName(helper).constData(), 0755), 0);
        // The arguments follow swap-loop's FOLDER NAME OTHER TARGET: "planted" becomes nobody's
        // link to root's file, exchanged with Kelvora.ini again and again.
        Swapper swapper({"setpriv", "--reuid=nobody", "--regid=nogroup", "--groups=4242", str(helper), "swap-loop",
                         settings.toStdString(), "Kelvora.ini", "planted", victim.toStdString()});
        if (!swapper.started()) kelvora::test::skipAll("cannot run the swapper as user nobody with setpriv");

        // Hundreds of refusals: their log lines are not what this test reads.
        QLoggingCategory::setFilterRules(QStringLiteral("kelvora.settings.warning=false"));
        // Restores the default logging rules whenever this function returns, including after a
        // failed check.
        const auto logAgain = qScopeGuard([] { QLoggingCategory::setFilterRules({}); });
        ProfileFile file(str(link));
        int written = 0;
        int refused = 0;
        const int rounds = 400;
        for (int i = 0; i < rounds; ++i) {
            try {
                // A different value each round, so every write that goes through changes the file.
                file.writeString("General", "DEFAULT_STORE", std::to_string(i));
                ++written;
            } catch (const SettingsWriteError& e) {
                // A refusal must carry the link's path, the path root wrote through.
                QCOMPARE(QString::fromStdString(e.what()), refusalText(link));
                ++refused;
            }
            for (const QString& name : entriesOf(pathIn("settings"))) {
                // What the name holds now: the swapper goes on meanwhile.
                const int fd = ::open(QFile::encodeName(pathIn("settings/" + name)).constData(),
                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                // Names can vanish between listing and opening, and links are skipped, so a failed
                // open is no failure of the test.
                if (fd < 0) continue;
                QFile seen;
                struct stat st {};
                // AutoCloseHandle hands the descriptor to the QFile, which closes it.
                QVERIFY(::fstat(fd, &st) == 0 && seen.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
                QVERIFY2(!seen.readAll().contains("SECRET-OF-ROOT"),
                         qPrintable(QStringLiteral("round %1: root's file was copied to %2, owner %3:%4, mode %5")
                                        .arg(i)
                                        .arg(name)
                                        .arg(st.st_uid)
                                        .arg(st.st_gid)
                                        .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))));
            }
            // Reading through the link must never return root's token, however the swaps fall
            // between the steps.
            QVERIFY2(file.readString("Root", "Token", "") != "SECRET-OF-ROOT",
                     qPrintable(QStringLiteral("round %1: root's file was read").arg(i)));
        }
        // Stopped before the final checks, so the folder no longer changes under them.
        swapper.stop();
        qInfo("%d rounds against the swapper: %d writes went through, %d were refused", rounds, written, refused);
        // Root's file must keep its bytes, its 0644 mode and its owner, after every round.
        QCOMPARE(readBytes(pathIn("secret/victim.ini")), rootsBytes);
        struct stat st {};
        QCOMPARE(::stat(victim.constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, 0644u);
        QCOMPARE(st.st_uid, 0u);
        // At least one refusal shows that the swaps really fell between the steps of some write.
        QVERIFY2(refused > 0, "the swapper never got between the steps");
        // No temporary file stays; the swapper may have been killed before
        // making its link again.
        for (const QString& name : entriesOf(pathIn("settings")))
            QVERIFY2(name == QLatin1String("Kelvora.ini") || name == QLatin1String("planted"), qPrintable(name));
    }

    void fullDiskIsRefused() {
        const QString folder = pathIn("disk");
        QVERIFY(QDir(tmp_->path()).mkdir("disk"));
        QByteArray out;
        // unshare gives a private mount namespace, so the 256 KiB tmpfs mounted on the folder is
        // seen only by sh and the helper. sh exits 99 if the mount fails, then replaces itself
        // with the helper; "$1" is the folder and "$2" the helper.
        const int rc = runProgram({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                   "mount -t tmpfs -o size=256k tmpfs \"$1\" || exit 99; exec \"$2\" full-disk \"$1\"",
                                   "sh", str(folder), helperExe()},
                                  &out);
        // Skips only when the mount or the spawn failed, or the child died printing nothing.
        // Otherwise the helper's "FAIL ..." line becomes the failure message.
        if (rc == 99 || rc == -1 || (rc != 0 && out.isEmpty()))
            kelvora::test::skipAll("cannot mount a small tmpfs in a private mount namespace");
        QVERIFY2(rc == 0, out.constData());
        QCOMPARE(out.trimmed(), QByteArray("FULL-DISK-OK"));
        // The helper's files existed only on the private tmpfs, so the folder as seen here is
        // still empty.
        QVERIFY(entriesOf(folder).isEmpty());  // the tmpfs was never seen out here
    }
};

// No QApplication is needed: the tests use neither widgets nor an event loop.
QTEST_APPLESS_MAIN(TestProfileFile)

#include "test_profile_file.moc"
