#pragma once
// The checks of kelvora-check, each printing one verdict line.

#include <cstdio>

#include "check/command_line.h"
#include "core/clock.h"

namespace kelvora::check {

// Runs every check on the settings file "Kelvora.ini" of the command's
// folder and writes the verdict lines to `out`. Returns 0 when nothing
// blocks the daily cycle, 1 when something does.
int runChecks(const CheckCommand& command, const IClock& clock, std::FILE* out);

}  // namespace kelvora::check
