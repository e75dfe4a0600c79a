#pragma once
// The journal's one period marker: every statement against the journal
// writes or selects only this value of S_PERIOD.

#include <string_view>

namespace kelvora::statements {

inline constexpr std::string_view kPeriodMarker = "T";

}  // namespace kelvora::statements
