#pragma once
// A threshold as monitoring systems write it: [@][start:][end]. A plain
// number N is the range 0..N; "start:" runs to infinity; "~" as start is
// minus infinity. The value alerts outside the range (endpoints included in
// the range), or inside it when the range starts with "@".

#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora::check {

struct ThresholdRange {
    double start = 0;
    double end = std::numeric_limits<double>::infinity();
    bool alertInside = false;  // "@"
    std::string text;          // as written, for the performance data

    bool alerts(double value) const;
};

// Nothing for a text that is no range, or whose start lies above its end.
std::optional<ThresholdRange> parseThresholdRange(std::string_view text);

// A critical range that alerts where the warning one does not, so that a
// value goes from OK straight to CRITICAL: two plain ranges where the warning
// range reaches beyond the critical one ("--warning 5 --critical 2"), or two
// "@" ranges where the critical range reaches beyond the warning one.
bool outOfOrder(const ThresholdRange& warning, const ThresholdRange& critical);

}  // namespace kelvora::check
