#pragma once
// The statement that reads one journal row behind a RETRV line again, on its
// own, and the reading of its memo.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database_client.h"
#include "sql/sql_connection.h"

namespace kelvora::statements {

// What the listing read of a row, enough to find that very row again. Rows
// of one store and day differ in their memo's blob id, which names a row's
// memo for as long as the row keeps it; store, date, marker and the memo's
// listed piece confirm that the row found is still the one the line showed.
struct JournalRowKey {
    std::string store;                  // S_STORE as read
    db::Timestamp date;                 // S_DATE as read
    std::optional<std::uint64_t> memo;  // S_MEMO's blob id; nothing when NULL
    std::string listedPiece;            // the part of the memo the line shows
    bool operator==(const JournalRowKey&) const = default;
};

// Reads the rows of the key's store and exact date with the marker.
std::vector<std::string> journalRowLines(const JournalRowKey& key);

// The key's row's memo (a NULL memo reads as the empty text), read in a
// read-only transaction; nothing when the row is gone or no longer matches.
// Throws DatabaseError.
std::optional<std::string> readJournalRowMemo(sql::SqlConnection& connection, const JournalRowKey& key);

// The key's date as the statement writes it, "2005-05-01 09:05:07.0000".
std::string timestampLiteral(const db::Timestamp& t);

}  // namespace kelvora::statements
