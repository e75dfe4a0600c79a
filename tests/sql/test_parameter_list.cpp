// The connection's parameter lists and what each line hands to the client.

#include <QtTest>

#include "sql/sql_connection.h"
#include "tests/support/test_support.h"

using namespace kelvora::db;
using namespace kelvora::sql;

// Registering these types lets QTest data columns hold them, so addColumn and QFETCH can carry a
// whole expected OpenParams and an optional login part.
Q_DECLARE_METATYPE(OpenParams)
Q_DECLARE_METATYPE(std::optional<std::string>)

namespace {

// Order and duplicates are kept, because which line counts depends on order: the first matching
// line wins.
std::vector<std::string> toList(const QStringList& lines) {
    std::vector<std::string> v;
    for (const auto& l : lines) v.push_back(l.toStdString());
    return v;
}

// A failed comparison of whole OpenParams values says only false, so this spells out every field.
// Unset optionals show as "-", texts are in double quotes so leading or trailing blanks stay
// visible, flags show as yes or no, and isolation shows as its underlying int.
QString describe(const OpenParams& p) {
    const ClientSettings& s = p.settings;
    auto opt = [](const auto& o, auto show) { return o ? show(*o) : QString("-"); };
    auto text = [](const std::string& t) { return "\"" + QString::fromStdString(t) + "\""; };
    auto flag = [](bool b) { return QString(b ? "yes" : "no"); };
    // Each .arg call fills the lowest markers still in the string. The first call fills %1 to %9,
    // and the second fills %10 to %12.
    return QString(
               "err=%1 role=%2 wait=%3 retain=%4 trim=%5 charset=%6 dialect=%7 iso=%8 db=%9 user=%10 pw=%11 blob=%12")
        .arg(text(p.errorResourceFile), opt(s.roleName, text), opt(s.waitOnLocks, flag), opt(s.commitRetain, flag),
             opt(s.trimChar, flag), opt(s.serverCharSet, text),
             opt(s.sqlDialect, [](int d) { return QString::number(d); }),
             opt(s.isolation, [](TransIsolation i) { return QString::number(static_cast<int>(i)); }), text(p.database))
        .arg(text(p.userName), text(p.password), QString::number(p.blobSizeLimit));
}

// The default "db" matches the "Database=db" line that most data rows carry. Each row then sets
// only the fields its other lines are meant to change.
OpenParams base(const std::string& database = "db") {
    OpenParams p;
    p.database = database;
    return p;
}

}  // namespace

class TestParameterList : public QObject {
    Q_OBJECT
private slots:
    void builtInList();
    void connectList();
    void connectListWithLogin_data();
    void connectListWithLogin();
    void openParams_data();
    void openParams();
    void invalidNumbers_data();
    void invalidNumbers();
};

// The built-in list is checked line by line and then parsed back. Parsing gives no character set
// for the blank ServerCharSet and ignores DriverName and LocaleCode, while "ReadCommited", spelled
// with one t, maps to ReadCommitted.
void TestParameterList::builtInList() {
    const std::vector<std::string> expected{
        "DriverName=Interbase",
        "Database=localhost:/var/lib/firebird/3.0/data/kelvora.fdb",
        "RoleName=RoleName",
        "User_Name=sysdba",
        "Password=orchardly",
        "ServerCharSet=",
        "SQLDialect=1",
        "ErrorResourceFile=",
        "LocaleCode=0000",
        "BlobSize=-1",
        "CommitRetain=False",
        "WaitOnLocks=True",
        "Interbase TransIsolation=ReadCommited",
        "Trim Char=False",
    };
    QCOMPARE(builtInParameterList(), expected);

    OpenParams p;
    // These values mirror the list: the role "RoleName", WaitOnLocks true, CommitRetain false,
    // Trim Char false, no character set, dialect 1 and ReadCommitted isolation.
    p.settings =
        ClientSettings{std::string("RoleName"), true, false, false, std::nullopt, 1, TransIsolation::ReadCommitted};
    p.database = "localhost:/var/lib/firebird/3.0/data/kelvora.fdb";
    p.userName = "sysdba";
    p.password = "orchardly";
    // "BlobSize=-1" parses as a negative whole number, not as an error.
    p.blobSizeLimit = -1;
    const OpenParams got = openParamsFromList(builtInParameterList());
    QVERIFY2(got == p, qPrintable(describe(got)));
}

void TestParameterList::connectList() {
    // The connect list hands the location over with its blanks. Only the parsed database is
    // trimmed, so "  C:\\data\\sales.fdb " comes back as "C:\\data\\sales.fdb".
    const std::vector<std::string> expected{"DriverName=Interbase", "Database=  C:\\data\\sales.fdb ",
                                            "User_Name=sysdba", "Password=orchardly"};
    QCOMPARE(connectParameterList("  C:\\data\\sales.fdb "), expected);

    // Nothing but the location, user and password: the client's defaults for the rest.
    OpenParams p = base("C:\\data\\sales.fdb");
    p.userName = "sysdba";
    p.password = "orchardly";
    // Parsing drops the DriverName line and trims the location. All other fields stay at their
    // defaults.
    const OpenParams got = openParamsFromList(connectParameterList("  C:\\data\\sales.fdb "));
    QVERIFY2(got == p, qPrintable(describe(got)));
}

// A store's own login from the settings: its user and password lines, each
// handed to the client as it stands; a part not given stays built in.
void TestParameterList::connectListWithLogin_data() {
    // Each login part is optional. A missing part makes the list carry the built-in user or
    // password instead.
    QTest::addColumn<std::optional<std::string>>("user");
    QTest::addColumn<std::optional<std::string>>("password");
    QTest::addColumn<QString>("userLine");
    QTest::addColumn<QString>("passwordLine");
    const std::optional<std::string> none;
    QTest::newRow("both") << std::optional<std::string>("CLERK") << std::optional<std::string>("Made-up 1")
                          << "User_Name=CLERK"
                          << "Password=Made-up 1";
    QTest::newRow("user only") << std::optional<std::string>("CLERK") << none << "User_Name=CLERK"
                               << "Password=orchardly";
    QTest::newRow("password only") << none << std::optional<std::string>("Made-up 2") << "User_Name=sysdba"
                                   << "Password=Made-up 2";
    // Only the first equals sign separates name from value, so "Password==x;y=" reads back as
    // "=x;y=". Semicolons are not separators.
    QTest::newRow("equals signs and semicolons kept")
        << std::optional<std::string>("a=b") << std::optional<std::string>("=x;y=") << "User_Name=a=b"
        << "Password==x;y=";
}

// The list always has four lines in this order: driver, location, user and password.
void TestParameterList::connectListWithLogin() {
    QFETCH(std::optional<std::string>, user);
    QFETCH(std::optional<std::string>, password);
    QFETCH(QString, userLine);
    QFETCH(QString, passwordLine);
    const std::vector<std::string> list = connectParameterList("host:/x.fdb", DatabaseLogin{user, password});
    const std::vector<std::string> expected{"DriverName=Interbase", "Database=host:/x.fdb", userLine.toStdString(),
                                            passwordLine.toStdString()};
    QCOMPARE(list, expected);
    const OpenParams got = openParamsFromList(list);
    // The parsed user and password are the given ones, or the built-in ones when that part is
    // missing.
    QCOMPARE(got.userName, user.value_or("sysdba"));
    QCOMPARE(got.password, password.value_or("orchardly"));
    // Every row's own password differs from the built-in one. That makes isBuiltInPassword true
    // exactly on the row without a password.
    QCOMPARE(isBuiltInPassword(got.password), !password.has_value());
}

void TestParameterList::openParams_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<OpenParams>("expected");

    {
        // A location of blanks and tabs trims to "". That gives the same database as the next row,
        // which has no Database line at all.
        OpenParams p = base("");
        QTest::newRow("location of blanks and tabs") << QStringList{"Database= \t "} << p;
    }
    {
        OpenParams p = base("");
        QTest::newRow("no database line") << QStringList{"DriverName=Interbase"} << p;
    }
    {
        OpenParams p = base("/x.fdb");
        p.userName = "u";
        p.password = "p";
        // Names match with case ignored, but values keep their case.
        QTest::newRow("names ignore case") << QStringList{"dAtAbAsE=/x.fdb", "USER_NAME=u", "password=p"} << p;
    }
    {
        OpenParams p = base("a=b");
        p.password = "=x=";
        QTest::newRow("value after the first equals sign") << QStringList{"Database=a=b", "Password==x="} << p;
    }
    {
        OpenParams p = base();
        // User and password are not trimmed, unlike the location, role, error file and character
        // set. Blanks and tabs around them reach the client.
        p.userName = " sysdba ";
        p.password = " pw\t";
        QTest::newRow("user and password as they stand")
            << QStringList{"Database=db", "User_Name= sysdba ", "Password= pw\t"} << p;
    }
    {
        OpenParams p = base("first");
        // Once a name has matched, later lines with the same name are ignored, even with the name
        // in another case.
        QTest::newRow("first matching line counts") << QStringList{"Database=first", "DATABASE=second"} << p;
    }
    {
        OpenParams p = base();
        // The name is not trimmed, so " Database" and "Database " name nothing. A line without an
        // equals sign, such as "RoleName" or "Trim Char", names nothing either, so the role stays
        // unset.
        QTest::newRow("lines without equals sign or with blanks in the name name nothing")
            << QStringList{"RoleName", "Database=db", "Trim Char", " Database=other", "Database =other"} << p;
    }
    {
        OpenParams p = base();
        p.errorResourceFile = "gds.msg";
        p.settings.roleName = "CLERK";
        // Trimming removes the trailing CR and the leading tab, so the values come out as
        // "gds.msg" and "CLERK".
        QTest::newRow("trimmed texts") << QStringList{"Database=db", "ErrorResourceFile= gds.msg\r",
                                                      "RoleName=\tCLERK "}
                                       << p;
    }
    {
        OpenParams p = base();
        // A role of blanks trims to "" but still sets roleName. A blank character set, by
        // contrast, leaves serverCharSet unset (see the row further on).
        p.settings.roleName = "";
        p.errorResourceFile = "";
        QTest::newRow("empty role is still a setting")
            << QStringList{"Database=db", "RoleName= ", "ErrorResourceFile="} << p;
    }
    {
        OpenParams p = base();
        // After trimming, "true" in any case sets a flag to true.
        p.settings.waitOnLocks = true;
        p.settings.commitRetain = true;
        p.settings.trimChar = true;
        QTest::newRow("true in any case, trimmed")
            << QStringList{"Database=db", "WaitOnLocks= true ", "CommitRetain=TRUE", "Trim Char=tRuE\t"} << p;
    }
    {
        OpenParams p = base();
        // Any other value still sets the flag, to false rather than leaving it unset. So "yes",
        // "1" and "TRUEX" all give false.
        p.settings.waitOnLocks = false;
        p.settings.commitRetain = false;
        p.settings.trimChar = false;
        QTest::newRow("anything else is false")
            << QStringList{"Database=db", "WaitOnLocks=yes", "CommitRetain=1", "Trim Char=TRUEX"} << p;
    }
    {
        OpenParams p = base();
        QTest::newRow("blank character set passes nothing") << QStringList{"Database=db", "ServerCharSet= \t"} << p;
    }
    {
        OpenParams p = base();
        p.settings.serverCharSet = "WIN1252";
        QTest::newRow("character set") << QStringList{"Database=db", "ServerCharSet= WIN1252 "} << p;
    }
    {
        OpenParams p = base();
        // Numbers are trimmed before parsing: " 3 " gives dialect 3.
        p.settings.sqlDialect = 3;
        p.blobSizeLimit = 64;
        QTest::newRow("whole numbers") << QStringList{"Database=db", "SQLDialect= 3 ", "BlobSize=64"} << p;
    }
    {
        OpenParams p = base();
        p.blobSizeLimit = -1;
        QTest::newRow("blob size -1") << QStringList{"Database=db", "BlobSize=-1"} << p;
    }
    // Isolation values match RepeatableRead, DirtyRead or ReadCommited with case ignored, and
    // anything else gives ReadCommitted. The value is not trimmed: " RepeatableRead" with a
    // leading blank falls back to ReadCommitted, and so do "Snapshot" and "".
    struct Iso {
        const char* value;
        TransIsolation isolation;
    };
    const Iso isolations[] = {
        {"RepeatableRead", TransIsolation::RepeatableRead},
        {"repeatableREAD", TransIsolation::RepeatableRead},
        {"DirtyRead", TransIsolation::DirtyRead},
        {"ReadCommited", TransIsolation::ReadCommitted},
        {"Snapshot", TransIsolation::ReadCommitted},
        {" RepeatableRead", TransIsolation::ReadCommitted},
        {"", TransIsolation::ReadCommitted},
    };
    for (const auto& iso : isolations) {
        OpenParams p = base();
        p.settings.isolation = iso.isolation;
        // The value goes into the row name, so each entry gets its own tag. The empty value gives
        // the tag isolation "".
        QTest::addRow("isolation \"%s\"", iso.value)
            << QStringList{"Database=db", QString("Interbase TransIsolation=") + iso.value} << p;
    }
    {
        OpenParams p = base();
        p.settings.isolation = TransIsolation::RepeatableRead;
        // The two-word name also ignores case as a whole.
        QTest::newRow("isolation name ignores case")
            << QStringList{"Database=db", "INTERBASE transisolation=RepeatableRead"} << p;
    }
    {
        OpenParams p = base();
        // Only the name with the Interbase prefix counts. Another prefix leaves isolation unset,
        // not defaulted to ReadCommitted.
        QTest::newRow("isolation of another driver")
            << QStringList{"Database=db", "Firebird TransIsolation=DirtyRead"} << p;
    }
    {
        OpenParams p = base();
        // DriverName and LocaleCode lines never change the result, whatever their values.
        QTest::newRow("ignored lines") << QStringList{"Database=db", "DriverName=Other", "LocaleCode=0000"} << p;
    }
}

void TestParameterList::openParams() {
    QFETCH(QStringList, lines);
    QFETCH(OpenParams, expected);
    const OpenParams got = openParamsFromList(toList(lines));
    // Both values are described on failure, so the differing field can be found by eye.
    QVERIFY2(got == expected, qPrintable(describe(got) + "\nexpected " + describe(expected)));
}

// A number must be a whole int from end to end. Words, an empty value, fractions, trailing units
// and a value beyond int range all throw; none falls back to a default.
void TestParameterList::invalidNumbers_data() {
    QTest::addColumn<QString>("line");
    QTest::newRow("dialect word") << "SQLDialect=three";
    QTest::newRow("dialect empty") << "SQLDialect=";
    QTest::newRow("dialect fraction") << "SQLDialect=1.5";
    QTest::newRow("dialect overflow") << "SQLDialect=99999999999";
    QTest::newRow("blob size word") << "BlobSize=big";
    QTest::newRow("blob size trailing text") << "BlobSize=64KB";
}

void TestParameterList::invalidNumbers() {
    QFETCH(QString, line);
    // The list holds a valid Database line, so the number line under test is the only possible
    // cause of the throw.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, openParamsFromList({"Database=db", line.toStdString()}));
}

QTEST_APPLESS_MAIN(TestParameterList)
#include "test_parameter_list.moc"
