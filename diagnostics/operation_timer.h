#pragma once
// Logs an operation's start, and its end with the time it took, when it
// leaves its scope however it leaves it.

#include <QElapsedTimer>
#include <QLoggingCategory>

namespace kelvora::diagnostics {

class OperationTimer {
public:
    OperationTimer(const QLoggingCategory& category, const char* name);
    ~OperationTimer();
    OperationTimer(const OperationTimer&) = delete;
    OperationTimer& operator=(const OperationTimer&) = delete;

private:
    const QLoggingCategory& category_;
    const char* name_;
    QElapsedTimer timer_;
};

}  // namespace kelvora::diagnostics
