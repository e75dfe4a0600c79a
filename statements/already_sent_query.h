#pragma once
// GET Sales's already-sent query: the journal row of a store and sales date.

#include <string>

#include "core/date_time.h"

namespace kelvora::statements {

// One line; dates in statements always carry "/".
std::string alreadySentQuery(const std::string& store, const CalendarDate& salesDate);

}  // namespace kelvora::statements
