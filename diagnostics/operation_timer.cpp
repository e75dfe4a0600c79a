/*
 * Times its scope with QElapsedTimer, logging at info level.
 */
#include "diagnostics/operation_timer.h"

namespace kelvora::diagnostics {

OperationTimer::OperationTimer(const QLoggingCategory& category, const char* name) : category_(category), name_(name) {
    if (!category_.isInfoEnabled()) return;
    timer_.start();
    qCInfo(category_, "%s started", name_);
}

OperationTimer::~OperationTimer() {
    // The timer is unstarted when info was off at construction, so no end line appears without its
    // start line.
    if (!timer_.isValid()) return;
    // An elapsed 12,345,678 ns logs as "12.3 ms".
    qCInfo(category_, "%s ended after %.1f ms", name_, double(timer_.nsecsElapsed()) / 1e6);
}

}  // namespace kelvora::diagnostics
