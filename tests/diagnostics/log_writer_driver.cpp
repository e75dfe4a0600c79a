// Writes numbered lines "TAG n ....." through the log writer into one file, as
// the window and kelvora-check do side by side.
//   log_writer_driver FILE LIMIT TAG COUNT   writes COUNT lines and ends
//   log_writer_driver FILE LIMIT TAG         for each number N read from stdin
//                                            writes N lines, then prints "ok"

#include <QLoggingCategory>
#include <cstdio>
#include <cstdlib>

#include "diagnostics/log_categories.h"
#include "diagnostics/log_writer.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return 2;
    using namespace kelvora::diagnostics;
    installLogWriter(QString::fromLocal8Bit(argv[1]), false, std::atoll(argv[2]));
    int next = 0;
    const auto writeLines = [&](int count) {
        for (int end = next + count; next < end; ++next)
            qCWarning(lcApp, "%s %d ........................................", argv[3], next);
    };
    if (argc == 5) {
        writeLines(std::atoi(argv[4]));
    } else {
        int count = 0;
        while (std::scanf("%d", &count) == 1) {
            writeLines(count);
            std::puts("ok");
            std::fflush(stdout);
        }
    }
    removeLogWriter();
    return 0;
}
