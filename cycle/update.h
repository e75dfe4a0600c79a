#pragma once
// UPDATE: the settings fields written to the settings file.

#include <cstddef>
#include <functional>
#include <string>

#include "settings/profile_file.h"

namespace kelvora::cycle {

// Writes every key UPDATE writes, in its writing order, each from
// `fieldText` of its place in settingsKeys(). A refused write throws and
// ends UPDATE there.
void update(ProfileFile& file, const std::function<std::string(std::size_t)>& fieldText);

}  // namespace kelvora::cycle
