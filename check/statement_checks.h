#pragma once
// Every statement of the daily cycle and each category's total query,
// prepared on the server and, where it only reads, run for one day in a
// read-only transaction that is rolled back: a filter the server accepts can
// still fail on the rows (a conversion error, a division by zero).

#include <optional>
#include <string>
#include <vector>

#include "check/report.h"
#include "core/clock.h"
#include "core/date_time.h"
#include "db/database_client.h"

namespace kelvora::check {

// The day the statements run for: `given` (--date), else the store's latest
// day with payments of status "NS", else yesterday, with a warning that the
// store has no payments at all. Says which day, and why, in one line.
CalendarDate chooseDay(db::IDatabaseClient& client, const std::string& store, const std::optional<CalendarDate>& given,
                       const IClock& clock, Report& report);

// The to-do of a statement's failure: `otherwise`, unless the failure is no
// fault of the statement's text (a data type, a limit of the server).
std::string failureToDo(const db::DatabaseError& e, const std::string& otherwise);

void checkStatements(db::IDatabaseClient& client, const std::string& store, const std::vector<std::string>& filters,
                     const CalendarDate& day, Report& report);

}  // namespace kelvora::check
