/*
 * Runs external commands for the package tests with a time limit and stdout and stderr merged, and
 * builds on that to run CPack over a build tree, returning the single .deb it leaves in the output
 * folder or the command's output as the reason.
 */
#include "tests/package/package_support.h"

#include <QDir>
#include <QProcess>

namespace kelvora::test {

CommandRun runCommand(const QString& program, const QStringList& args, const QProcessEnvironment& env, int timeoutMs) {
    QProcess p;
    // An empty environment leaves QProcess with the parent's own, so callers pass one only to add
    // or remove variables.
    if (!env.isEmpty()) p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    CommandRun r;
    // A program that cannot start or outlives timeoutMs is killed and reaped, and exitCode stays
    // -1.
    if (!p.waitForStarted() || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.out = program + QStringLiteral(" did not finish");
        return r;
    }
    // A crash also gives -1, so callers can test exitCode alone.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAll());
    return r;
}

QString buildDebianPackage(const QString& binaryDir, const QString& outDir, QString* why) {
    const CommandRun pack =
        runCommand(QStringLiteral(KELVORA_CPACK_COMMAND), {"--config", binaryDir + "/CPackConfig.cmake", "-B", outDir});
    const QStringList debs = QDir(outDir).entryList({"*.deb"}, QDir::Files);
    // Zero .deb files, or more than one (say, an old package left in outDir), count as failure
    // just as a non-zero exit does.
    if (pack.exitCode != 0 || debs.size() != 1) {
        *why = pack.out;
        return {};
    }
    return outDir + "/" + debs.front();
}

}  // namespace kelvora::test
