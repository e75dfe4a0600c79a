#pragma once
// kelvora-check --monitor against the database: the unsent days of the
// days that end yesterday, counted exactly as Unsent days lists them, in a
// read-only transaction. Writes nothing anywhere.

#include "check/command_line.h"
#include "check/monitor.h"
#include "core/clock.h"

namespace kelvora::check {

// UNKNOWN when the settings file is missing or cannot be read; CRITICAL when
// the database does not open, a table or column is missing or the count
// fails; else the verdict of the count.
MonitorVerdict runMonitor(const CheckCommand& command, const IClock& clock);

}  // namespace kelvora::check
