// The page SEND hands to the browser: what it holds for each kind of URL,
// and where it is written, in real folders of each kind.

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <string>

#include "submit/submission_page.h"
#include "tests/support/test_support.h"

using namespace kelvora::submit;

namespace {

// What stands between `before` and the next `after`; a null array when either is missing.
QByteArray between(const QByteArray& text, const QByteArray& before, const QByteArray& after) {
    // The search for `after` starts just past `before`, so an `after` inside `before` is not
    // matched. For example, text "x=1;y", before "x=" and after ";" give "1".
    const qsizetype start = text.indexOf(before);
    if (start < 0) return {};
    const qsizetype from = start + before.size();
    const qsizetype end = text.indexOf(after, from);
    return end < 0 ? QByteArray() : text.mid(from, end - from);
}

// A script string's body read back; only \xHH escapes are expected.
std::optional<QByteArray> readScriptString(const QByteArray& body) {
    QByteArray out;
    // Plain bytes are copied as they are; a backslash must open exactly a four-byte \xHH escape.
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body[i] != '\\') {
            out += body[i];
            continue;
        }
        // At least three bytes must follow the backslash, so a truncated "\x4" at the end is
        // refused rather than read past the end.
        if (i + 3 >= body.size()) return std::nullopt;
        if (body[i + 1] != 'x') return std::nullopt;
        bool ok = false;
        const int byte = body.mid(i + 2, 2).toInt(&ok, 16);
        if (!ok) return std::nullopt;
        out += char(byte);
        i += 3;
    }
    return out;
}

// The entities are undone with &amp; last, so "&amp;lt;" becomes the text "&lt;" and not "<";
// undoing the ampersand first would create a second entity and decode it.
QByteArray readAttribute(QByteArray value) {
    return value.replace("&quot;", "\"")
        .replace("&#39;", "'")
        .replace("&lt;", "<")
        .replace("&gt;", ">")
        .replace("&amp;", "&");
}

// lstat is used, so a link to a folder counts as not private. The folder must belong to the
// effective user with permission bits exactly 0700; the 0777 mask ignores setuid, setgid and
// sticky bits.
bool isPrivateFolder(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 0777) == 0700;
}

}  // namespace

// Checks the page HTML built for a URL, which URLs count as web addresses, where the page file
// goes under each combination of runtime and temporary folders, and how file paths become file
// URLs.
class TestSubmissionPage : public QObject {
    Q_OBJECT

    QTemporaryDir work_;
    // Numbers every folder and link made under work_, so names such as f1, link2 and missing3
    // never collide across the rows that share one temporary folder.
    int serial_ = 0;

    QString newFolder(mode_t mode) {
        // Returns an empty path when the folder cannot be made, which later checks on the path
        // then fail on.
        const QString path = work_.filePath(QStringLiteral("f%1").arg(++serial_));
        if (!QDir().mkdir(path)) return {};
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }

private slots:
    void initTestCase() {
        // Every test below works inside work_, so without it none of them can run.
        if (!work_.isValid()) kelvora::test::skipAll("no temporary folder");
    }

    // Rows state the rule: only http and https, in any letter case, after leading blanks and
    // control bytes, with tabs and line breaks inside the scheme ignored; a NUL stops the match.
    void webAddresses_data() {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<bool>("web");
        QTest::newRow("http") << QByteArray("http://h/x?userName=a") << true;
        QTest::newRow("https") << QByteArray("https://h/x") << true;
        QTest::newRow("any letter case") << QByteArray("HtTpS://h/x") << true;
        QTest::newRow("leading blanks and controls") << QByteArray(" \x01\thttp://h/x") << true;
        QTest::newRow("line breaks in the scheme") << QByteArray("ht\ntp\r://h") << true;
        QTest::newRow("javascript") << QByteArray("javascript:alert(1)") << false;
        QTest::newRow("javascript spelt with a tab") << QByteArray("java\tscript:alert(1)") << false;
        QTest::newRow("file") << QByteArray("file:///etc/passwd") << false;
        QTest::newRow("ftp") << QByteArray("ftp://h/x") << false;
        QTest::newRow("no scheme") << QByteArray("h/x?a=http:") << false;
        QTest::newRow("longer scheme") << QByteArray("httpss://h") << false;
        QTest::newRow("empty") << QByteArray() << false;
        // The explicit length 9 keeps the embedded NUL; the plain C-string constructor would stop
        // at it and give "htt".
        QTest::newRow("NUL before the scheme ends") << QByteArray("htt\0p://h", 9) << false;
    }

    void webAddresses() {
        QFETCH(QByteArray, url);
        QFETCH(bool, web);
        // The view carries the array's own size, so embedded NULs reach isWebAddress.
        QCOMPARE(isWebAddress(std::string_view(url.constData(), std::size_t(url.size()))), web);
    }

    // The script string, the refresh and the link each read back as the URL,
    // whatever it holds, and nothing in it ends the string or the element.
    void pageCarriesTheUrlUnchanged_data() {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("sent");
        // Most rows expect the URL back byte for byte, so the expected value is the input itself.
        const auto row = [](const char* name, const QByteArray& url) { QTest::newRow(name) << url << url; };
        row("plain", "http://h/SubmitSales.asmx/SubmitSalesTransaction?userName=a&password=b&cashSales=1.00");
        row("blanks, percent and hash", "http://h/x?userName=J S&password=%20%zz#x");
        row("quotes and backslashes", "http://h/x?password=\"';\\\"\\x41\\u0041");
        row("the script's end", "http://h/x?p=</script><script>alert(1)</script>");
        row("comments and markup", "http://h/x?p=<!--<b>&amp;&lt;-->");
        row("controls", "http://h/x?p=a\x01\x1f\x7f\x0b\x0c");
        row("Latin-1 letters", "http://h/x?userName=caf\xE9 M\xFCller");
        row("UTF-8 letters and line separators", "http://h/x?p=\xC3\xA9\xE2\x80\xA8\xE2\x80\xA9");
        row("shell text", "http://h/x?p=$(touch x)`touch x`;|&>x");
        // The expected value drops the leading tab and the CR, LF and tab inside, as well as the
        // trailing LF.
        QTest::newRow("tabs and line breaks dropped, as a browser drops them")
            << QByteArray("\thttp://h/x?p=<a\r\nb\tc\n") << QByteArray("http://h/x?p=<abc");
        QTest::newRow("NUL ends the URL") << QByteArray("http://h/x?a=1\0&b=2", 20) << QByteArray("http://h/x?a=1");
    }

    void pageCarriesTheUrlUnchanged() {
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, sent);
        // The string is built with an explicit size, so the NUL row reaches submissionPageHtml
        // whole.
        const QByteArray html = QByteArray::fromStdString(submissionPageHtml(std::string(url.constData(), url.size())));

        // Since no double quote may occur inside the string (checked below), the first closing
        // quote followed by a semicolon and newline is the real end.
        const QByteArray script = between(html, "var url = \"", "\";\n");
        QVERIFY(!script.isNull());
        // Bytes of 0x80 and above pass, so UTF-8 and Latin-1 letters may appear raw; control
        // bytes, DEL, quotes and angle brackets must all be escaped.
        for (const char c : script)
            QVERIFY2(
                c != '"' && c != '\'' && c != '<' && c != '>' && (static_cast<unsigned char>(c) >= 0x20) && c != 0x7f,
                "a byte in the script string that a browser reads in a special way");
        // Only \xHH escapes are accepted, so a backslash in the URL has to appear as an escape
        // itself and not as a bare backslash.
        const std::optional<QByteArray> fromScript = readScriptString(script);
        QVERIFY(fromScript.has_value());
        QCOMPARE(*fromScript, sent);

        // Both attribute values end at the first double quote, so a raw quote left in the URL
        // would cut the value short and the comparison below would fail.
        const QByteArray refresh = between(html, "content=\"0;url=", "\"");
        const QByteArray link = between(html, "<a href=\"", "\"");
        for (const QByteArray& attribute : {refresh, link}) {
            QVERIFY(!attribute.isNull());
            // Angle brackets and single quotes must be written as entities in both attributes, not
            // only double quotes.
            QVERIFY(!attribute.contains('<') && !attribute.contains('>') && !attribute.contains('\''));
            QCOMPARE(readAttribute(attribute), sent);
        }
        // One script, one refresh (only without scripts), one link: the service gets one request.
        QCOMPARE(html.count("<script>"), qsizetype(1));
        // Exactly one refresh, sitting inside noscript, so a browser with scripts only calls
        // location.replace and one without only follows the refresh.
        QCOMPARE(html.count("http-equiv=\"refresh\""), qsizetype(1));
        QVERIFY(html.contains("<noscript><meta http-equiv=\"refresh\""));
        QVERIFY(html.contains("location.replace(url)"));
        // The charset declaration comes first in head, so the browser reads the rest of the page
        // as UTF-8.
        QVERIFY(html.startsWith("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"));
    }

    // Where the page goes: the private runtime folder when it is one, else a
    // new private folder in the temporary folder; never a place others may
    // enter or rename things in.
    void folders_data() {
        QTest::addColumn<QString>("runtime");   // "private", "unset", "relative", "open", "link", "others"
        QTest::addColumn<QString>("tmp");       // "private", "missing", "shared", "sticky"
        QTest::addColumn<QString>("expected");  // "runtime", "made", "none"
        QTest::newRow("private runtime folder") << "private"
                                                << "missing"
                                                << "runtime";
        QTest::newRow("no runtime folder") << "unset"
                                           << "private"
                                           << "made";
        QTest::newRow("relative runtime folder") << "relative"
                                                 << "private"
                                                 << "made";
        QTest::newRow("runtime folder open to others") << "open"
                                                       << "private"
                                                       << "made";
        QTest::newRow("runtime folder behind a link") << "link"
                                                      << "private"
                                                      << "made";
        QTest::newRow("runtime folder of another user") << "others"
                                                        << "private"
                                                        << "made";
        QTest::newRow("no folder at all") << "unset"
                                          << "missing"
                                          << "none";
        // A folder any user may write to, owned by another user and lacking the sticky bit, lets
        // others rename or replace entries, so no page is written there.
        QTest::newRow("shared temporary folder without sticky bit") << "unset"
                                                                    << "shared"
                                                                    << "none";
        QTest::newRow("shared temporary folder with sticky bit") << "unset"
                                                                 << "sticky"
                                                                 << "made";
    }

    void folders() {
        QFETCH(QString, runtime);
        QFETCH(QString, tmp);
        QFETCH(QString, expected);
        // Rows that hand a folder to another user need chown, which only root may do; the other
        // rows run as any user.
        const bool root = ::geteuid() == 0;
        if ((runtime == "others" || tmp == "shared" || tmp == "sticky") && !root)
            QSKIP("needs root to give a folder to another user");

        QString runtimePath;
        if (runtime == "private") runtimePath = newFolder(0700);
        // The relative path is given as it stands and never created; only its being relative
        // matters.
        if (runtime == "relative") runtimePath = "relative/run";
        if (runtime == "open") runtimePath = newFolder(0755);
        if (runtime == "link") {
            runtimePath = work_.filePath(QStringLiteral("link%1").arg(++serial_));
            // A private folder reached through a link: only a check that does not follow the link
            // can tell it from a real private folder.
            QVERIFY(QFile::link(newFolder(0700), runtimePath));
        }
        if (runtime == "others") {
            runtimePath = newFolder(0700);
            // A folder private to its owner, whose owner is then a different user ID from the one
            // running the test.
            QCOMPARE(::chown(QFile::encodeName(runtimePath).constData(), 65534, 65534), 0);
        }
        // By default TMPDIR points at a path that is never created, which is what the "missing"
        // rows use.
        QString tmpPath = work_.filePath(QStringLiteral("missing%1").arg(++serial_));
        if (tmp == "private") tmpPath = newFolder(0700);
        if (tmp == "shared" || tmp == "sticky") {
            // Both folders are open to all and owned by another user ID, so only the sticky bit
            // tells the two rows apart.
            tmpPath = newFolder(tmp == "shared" ? 0777 : 01777);
            QCOMPARE(::chown(QFile::encodeName(tmpPath).constData(), 65534, 65534), 0);
        }
        // An absent runtime folder is unset rather than set to an empty value.
        if (runtimePath.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimePath));
        qputenv("TMPDIR", QFile::encodeName(tmpPath));

        const std::string url = "http://h/x?userName=a&password=b";
        std::string why;
        // writeSubmissionPage reads XDG_RUNTIME_DIR and TMPDIR, set just above; on failure it
        // leaves the reason in `why`.
        const std::optional<SubmissionPage> written = writeSubmissionPage(url, why);
        if (expected == "none") {
            QVERIFY(!written);
            QVERIFY(!why.empty());
            // A refusal must leave an existing temporary folder empty: no half-made folder or page
            // stays behind.
            if (QFileInfo(tmpPath).isDir())
                QCOMPARE(QDir(tmpPath).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
            return;
        }
        QVERIFY2(written.has_value(), why.c_str());
        const QString path = QFile::decodeName(written->path.c_str());
        const QFileInfo info(path);
        // The name must be exactly this prefix, 32 lowercase hex digits and .html; any fixed or
        // shorter name fails the match.
        QVERIFY(QRegularExpression("^kelvora-send-[0-9a-f]{32}\\.html$").match(info.fileName()).hasMatch());
        struct stat st {};
        // lstat, so a link at the page's path fails the regular-file check; the 07777 mask makes
        // any setuid, setgid or sticky bit fail the 0600 comparison.
        QCOMPARE(::lstat(written->path.c_str(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(st.st_uid, ::geteuid());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file holds exactly the page built for the same URL.
        QCOMPARE(file.readAll(), QByteArray::fromStdString(submissionPageHtml(url)));
        file.close();

        if (expected == "runtime") {
            // The page sits directly in the runtime folder, and madeFolder stays empty because
            // nothing was created.
            QCOMPARE(info.absolutePath(), QFileInfo(runtimePath).absoluteFilePath());
            QVERIFY(written->madeFolder.empty());
        } else {
            // The made folder lies directly in TMPDIR, holds the page, starts with "kelvora-" and
            // is private to this user.
            const QString made = QFile::decodeName(written->madeFolder.c_str());
            QCOMPARE(info.absolutePath(), made);
            QCOMPARE(QFileInfo(made).absolutePath(), QFileInfo(tmpPath).absoluteFilePath());
            QVERIFY(QFileInfo(made).fileName().startsWith("kelvora-"));
            QVERIFY(isPrivateFolder(made));
        }
        QCOMPARE(fileUrl(written->path), "file://" + written->path);

        // Removal deletes the page and, in the made case, its folder; a second call on what is
        // already gone must leave things as they are, and a runtime folder is never removed.
        removeSubmissionPage(*written);
        QVERIFY(!QFile::exists(path));
        if (expected == "made") QVERIFY(!QFileInfo::exists(QFile::decodeName(written->madeFolder.c_str())));
        removeSubmissionPage(*written);  // already gone: nothing happens
        if (expected == "runtime") QVERIFY(QFileInfo(runtimePath).isDir());
    }

    void fileUrlEscapes() {
        QCOMPARE(fileUrl("/run/user/1000/kelvora-send-0a.html"),
                 std::string("file:///run/user/1000/kelvora-send-0a.html"));
        // Example: the space becomes %20, '%' %25, '#' %23 and '?' %3F, while the slashes stay as
        // they are.
        QCOMPARE(fileUrl("/tmp/a b%#?/p.html"), std::string("file:///tmp/a%20b%25%23%3F/p.html"));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSubmissionPage)
#include "test_submission_page.moc"
