#pragma once
// A process's descriptor on a pipe whose reader has gone, as when the
// terminal or the journal reader behind the standard error went away.

#include <fcntl.h>
#include <unistd.h>

#include <QProcess>

namespace kelvora::test {

class BrokenPipe {
public:
    BrokenPipe() {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            ::close(ends[0]);
            writeEnd_ = ends[1];
        }
    }
    ~BrokenPipe() {
        if (writeEnd_ >= 0) ::close(writeEnd_);
    }
    BrokenPipe(const BrokenPipe&) = delete;
    BrokenPipe& operator=(const BrokenPipe&) = delete;

    bool valid() const { return writeEnd_ >= 0; }
    // Puts the started process's descriptor `fd` on this pipe.
    void attach(QProcess& process, int fd) const {
        const int from = writeEnd_;
        process.setChildProcessModifier([from, fd] { ::dup2(from, fd); });
    }

private:
    int writeEnd_ = -1;
};

}  // namespace kelvora::test
