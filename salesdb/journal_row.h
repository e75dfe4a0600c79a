#pragma once
// One journal row behind a RETRV line, read again on its own to show its
// memo: what SEND logged when it journalled the day.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firebird/database_client.h"
#include "sql/sql_connection.h"
#include "text/regional_settings.h"

namespace kelvora::salesdb {

// What the listing read of a row, enough to find that very row again. Rows
// of one store and day differ in their memo's blob id, which names a row's
// memo for as long as the row keeps it; store, date, marker and the memo's
// listed piece confirm that the row found is still the one the line showed.
struct JournalRowKey {
    std::string store;                  // S_STORE as read
    Timestamp date;                     // S_DATE as read
    std::optional<std::uint64_t> memo;  // S_MEMO's blob id; nothing when NULL
    std::string listedPiece;            // the part of the memo the line shows
    bool operator==(const JournalRowKey&) const = default;
};

// Reads the rows of the key's store and exact date with the marker.
std::vector<std::string> journalRowLines(const JournalRowKey& key);

// The key's row's memo (a NULL memo reads as the empty text), read in a
// read-only transaction; nothing when the row is gone or no longer matches.
// Throws DatabaseError.
std::optional<std::string> readJournalRowMemo(SqlConnection& connection, const JournalRowKey& key);

// The view's caption: the store code trimmed and the sales date as the
// listing writes it, "Store 0000, 01-May-2005".
std::string journalRowCaption(const JournalRowKey& key, const RegionalSettings& regional);

// A memo's lines as SEND logged them: cut at CR LF only; a memo that ends in
// CR LF has no empty line after it.
std::vector<std::string> memoLines(const std::string& memo);

inline constexpr std::string_view kJournalRowGone = "Journal row not found";
inline constexpr std::string_view kJournalRowError = "Journal row ERROR";

// What the read shows the operator.
class IJournalRowView {
public:
    virtual ~IJournalRowView() = default;
    virtual void showMemo(const JournalRowKey& key, const std::string& memo) = 0;
    virtual void plainBox(const std::string& text) = 0;
};

// Reads the key's row and shows its memo; a row gone shows kJournalRowGone,
// any other failure kJournalRowError, the cause going to the diagnostics log.
// Only reads; lets no failure escape.
void runJournalRowRead(SqlConnection& connection, const JournalRowKey& key, IJournalRowView& view);

}  // namespace kelvora::salesdb
