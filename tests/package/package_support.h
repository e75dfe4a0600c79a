#pragma once
// What the package tests share: running a command, and building the Debian
// package from the build tree's install rules as the README's steps do.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kelvora::test {

struct CommandRun {
    int exitCode = -1;  // -1: did not end normally in time
    QString out;        // stdout and stderr together
};

CommandRun runCommand(const QString& program, const QStringList& args, const QProcessEnvironment& env = {},
                      int timeoutMs = 120000);

// Builds the package of the build tree `binaryDir` into `outDir`: the .deb's
// path, or the empty text with the reason in `why`.
QString buildDebianPackage(const QString& binaryDir, const QString& outDir, QString* why);

}  // namespace kelvora::test
