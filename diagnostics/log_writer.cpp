#include "diagnostics/log_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <mutex>

namespace kelvora::diagnostics {

namespace {

// Seconds between attempts to open a file that could not be opened.
constexpr std::int64_t kRetrySeconds = 30;

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a full disk or a closed descriptor: the line is lost, nothing more
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::int64_t monotonicSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class Writer {
public:
    void configure(const QString& path, bool toStderr, std::int64_t limit) {
        std::lock_guard lock(mutex_);
        closeFile();
        path_ = QFile::encodeName(path);
        rotated_ = path_.isEmpty() ? QByteArray() : path_ + ".1";
        toStderr_ = toStderr;
        limit_ = limit;
        nextAttempt_ = 0;
    }

    // The window and kelvora-check write the same file. Under an exclusive
    // lock on it, a writer checks that its descriptor is still the file at
    // the path (another may have rotated it away), takes the file's real size
    // and rotates or appends, so no line lands in a rotated file and no file
    // is renamed over the older one unfilled.
    void write(const QByteArray& line) {
        std::lock_guard lock(mutex_);
        if (toStderr_) writeAll(STDERR_FILENO, line.constData(), static_cast<std::size_t>(line.size()));
        if (path_.isEmpty()) return;
        bool rotated = false;
        for (int attempt = 0; attempt < 8; ++attempt) {
            if (!ensureOpen()) return;
            // Without locks (a file system that has none) it still writes, unguarded.
            const bool locked = lockFile(LOCK_EX);
            struct stat mine {};
            struct stat atPath {};
            if (::fstat(fd_, &mine) != 0 || ::stat(path_.constData(), &atPath) != 0 || mine.st_ino != atPath.st_ino ||
                mine.st_dev != atPath.st_dev) {
                closeFile();  // releases the lock; the next round opens the file now at the path
                continue;
            }
            if (!rotated && mine.st_size > 0 && mine.st_size + line.size() > limit_) {
                ::rename(path_.constData(), rotated_.constData());
                closeFile();
                rotated = true;
                nextAttempt_ = 0;
                continue;
            }
            writeAll(fd_, line.constData(), static_cast<std::size_t>(line.size()));
            if (locked) lockFile(LOCK_UN);
            return;
        }
    }

private:
    bool ensureOpen() {
        if (fd_ >= 0) return true;
        const std::int64_t now = monotonicSeconds();
        if (now < nextAttempt_) return false;
        const QString folder = QFileInfo(QFile::decodeName(path_)).absolutePath();
        QDir().mkpath(folder);
        fd_ = ::open(path_.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd_ < 0) {
            nextAttempt_ = now + kRetrySeconds;
            return false;
        }
        return true;
    }

    bool lockFile(int operation) {
        int result = -1;
        while ((result = ::flock(fd_, operation)) != 0 && errno == EINTR) {}
        return result == 0;
    }

    void closeFile() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    std::mutex mutex_;
    QByteArray path_;
    QByteArray rotated_;
    bool toStderr_ = true;
    std::int64_t limit_ = kLogFileLimit;
    int fd_ = -1;
    std::int64_t nextAttempt_ = 0;
};

Writer& writer() {
    static Writer* const instance = new Writer;  // lives past static destructors: messages come late
    return *instance;
}

const char* levelName(QtMsgType type) {
    switch (type) {
        case QtDebugMsg: return "debug";
        case QtInfoMsg: return "info";
        case QtWarningMsg: return "warning";
        case QtCriticalMsg: return "error";
        case QtFatalMsg: return "fatal";
    }
    return "?";
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    QByteArray line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    line += ' ';
    line += QByteArray::number(static_cast<qint64>(::getpid()));
    line += ' ';
    line += levelName(type);
    line += ' ';
    line += context.category ? context.category : "default";
    line += ": ";
    line += message.toUtf8();
    line += '\n';
    writer().write(line);
}

}  // namespace

QString defaultLogFilePath() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state)) state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/kelvora/kelvora.log");
}

void installLogWriter(const QString& filePath, bool toStandardError, std::int64_t fileLimit) {
    writer().configure(filePath, toStandardError, fileLimit);
    qInstallMessageHandler(handler);
}

void removeLogWriter() {
    qInstallMessageHandler(nullptr);
    writer().configure(QString(), true, kLogFileLimit);
}

}  // namespace kelvora::diagnostics
