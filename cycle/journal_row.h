#pragma once
// The journal row behind a RETRV line, read again on its own to show its
// memo: what SEND logged when it journalled the day.

#include <string>
#include <string_view>
#include <vector>

#include "sql/sql_connection.h"
#include "statements/journal_row.h"
#include "text/regional_settings.h"

namespace kelvora::cycle {

using statements::JournalRowKey;

// The view's caption: the store code trimmed and the sales date as the
// listing writes it, "Store 0000, 01-May-2005".
std::string journalRowCaption(const statements::JournalRowKey& key, const RegionalSettings& regional);

// A memo's lines as SEND logged them: cut at CR LF only; a memo that ends in
// CR LF has no empty line after it.
std::vector<std::string> memoLines(const std::string& memo);

inline constexpr std::string_view kJournalRowGone = "Journal row not found";
inline constexpr std::string_view kJournalRowError = "Journal row ERROR";

// What the read shows the operator.
class IJournalRowView {
public:
    virtual ~IJournalRowView() = default;
    virtual void showMemo(const statements::JournalRowKey& key, const std::string& memo) = 0;
    virtual void plainBox(const std::string& text) = 0;
};

// Reads the key's row and shows its memo; a row gone shows kJournalRowGone,
// any other failure kJournalRowError, the cause going to the diagnostics log.
// Only reads; lets no failure escape.
void journalRow(sql::SqlConnection& connection, const statements::JournalRowKey& key, IJournalRowView& view);

}  // namespace kelvora::cycle
