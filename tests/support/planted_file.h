#pragma once
// What an operator of the settings folder's group could put in place of the
// settings file, for the tests that show it is neither waited for nor read.

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>

namespace kelvora::test {

// Plants `kind` at `path`: "fifo" (a FIFO nobody writes), "folder",
// "dev-zero" (a link of the running user's to /dev/zero) or "sparse" (a file
// of settings followed by holes, 20 GiB in all). False when refused.
inline bool plantInPlaceOfSettings(const QString& path, const QString& kind) {
    const QByteArray name = QFile::encodeName(path);
    if (kind == "fifo") return ::mkfifo(name.constData(), 0660) == 0;
    if (kind == "folder") return QDir().mkdir(path);
    if (kind == "dev-zero") return ::symlink("/dev/zero", name.constData()) == 0;
    if (kind != "sparse") return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("[General]\nDEFAULT_STORE=0042\n") < 0) return false;
    file.close();
    return ::truncate(name.constData(), off_t(20) << 30) == 0;
}

}  // namespace kelvora::test
