#pragma once
// What the tests of the kelvora-check executable share.

#include <QFile>
#include <QtTest>
#include <string>

namespace kelvora::test {

// Settings naming `location` and `store`, with `extra` lines after them.
inline void writeIni(const QString& folder, const std::string& location, const std::string& extra = {},
                     const std::string& store = "0000") {
    QFile ini(folder + "/Kelvora.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(("[General]\r\nFDB_SALES_FILE=" + location + "\r\nDEFAULT_STORE=" + store + "\r\n" + extra).c_str());
    // As the package makes it: for the owner and the operators' group.
    QVERIFY(ini.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup));
}

}  // namespace kelvora::test
