#pragma once
// kelvora-check's look at the database: its opening, tables and columns,
// statements and index. Nothing here writes to the database.

#include <string>
#include <vector>

#include "check/report.h"
#include "db/database_client.h"

namespace kelvora::check {

// What the person at the machine can do about a refused opening.
std::string openingAdvice(const std::string& error, const db::OpenParams& params);

// A table the daily cycle uses, as found: missing, or with columns missing
// or of kinds the program cannot read or write.
struct TableFinding {
    std::string table;     // "POS_PAYMENT"
    std::string usedBy;    // "GET Sales"
    std::string columns;   // the columns looked at: "Pymt_ACTPAID, ..."
    std::string problems;  // empty when the table is fine
    bool tableMissing = false;
};

std::vector<TableFinding> inspectTables(db::IDatabaseClient& client);
// One line per table.
void checkTables(db::IDatabaseClient& client, Report& report);

// The store code against the lengths of S_STORE, which SEND writes it to,
// and Pymt_Store, which GET Sales compares it with (from the system tables).
void checkStoreCode(db::IDatabaseClient& client, const std::string& store, Report& report);

// An index whose first column is Pymt_CloseDate, or a warning with the cost.
void checkIndex(db::IDatabaseClient& client, Report& report);

}  // namespace kelvora::check
