#pragma once
// The checks of kelvora-check, each printing one verdict line.

#include <cstdio>
#include <string>

namespace kelvora::check {

// Runs every check on the settings file "Kelvora.ini" of `folder` and writes
// the verdict lines to `out`. Returns 0 when nothing blocks the daily cycle,
// 1 when something does.
int runChecks(const std::string& folder, std::FILE* out);

}  // namespace kelvora::check
