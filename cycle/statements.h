#pragma once
// The statements the daily cycle's operations send, as they send them for
// one store and day; kelvora-check prepares each of them and runs those that
// only read. The six total queries of GET Sales come from
// statements::totalQueryLines, one per filter.

#include <string>
#include <vector>

#include "core/date_time.h"

namespace kelvora::cycle {

struct CycleStatement {
    std::string what;       // "journal insert of SEND"
    std::string text;       // as the server receives it: named parameters as "?"
    bool onlyReads = true;  // a query, which may run in a read-only transaction
};

std::vector<CycleStatement> cycleStatements(const std::string& store, const CalendarDate& day);

}  // namespace kelvora::cycle
