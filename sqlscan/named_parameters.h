#pragma once
// Named parameters of a statement's text, as the client binds them.

#include <string>
#include <string_view>
#include <vector>

namespace kelvora::sqlscan {

// ":NAME" markers outside quoted text become "?"; `names` receives the
// parameter names in marker order (a name used twice appears twice).
std::string translateNamedParameters(std::string_view sql, std::vector<std::string>& names);

}  // namespace kelvora::sqlscan
