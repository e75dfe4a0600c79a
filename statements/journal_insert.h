#pragma once
// SEND's journal insert (table STK_PERIOD_CLOSE), with its named parameters.

#include <string>
#include <vector>

#include "core/date_time.h"
#include "db/database_client.h"

namespace kelvora::statements {

// The two fixed lines of the journal insert and its four parameters.
const std::vector<std::string>& journalInsertLines();
std::vector<db::ParamValue> journalInsertParams(const CalendarDate& salesDate, const std::string& memo,
                                                const std::string& store);

}  // namespace kelvora::statements
