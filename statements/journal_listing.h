#pragma once
// RETRV's statements: the period-close journal's rows of a store and date
// range, plain or with each memo's head.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/date_time.h"
#include "db/database_client.h"

namespace kelvora::statements {

// The six lines of RETRV's listing.
std::vector<std::string> journalListingLines(const std::string& store, const CalendarDate& from,
                                             const CalendarDate& to);

// The listing reads its four columns through fixed field definitions; a
// column that is missing or delivered as another kind fails the listing.
// Text is text: the two text columns may be fixed or varying in length.
struct ListingColumn {
    std::string_view name;
    db::ColumnKind kind;
    db::ColumnKind alsoAccepted;
};
const std::array<ListingColumn, 4>& listingColumns();

// Column positions of the four fields in the open result. Throws
// DatabaseError when one is missing or of another kind.
std::array<int, 4> bindListingColumns(const db::IResultRows& rows);

// How much of a memo comes with its row; one byte more is asked for, so a
// head shorter than that is the whole memo.
inline constexpr std::size_t kMemoHeadLength = 1024;

// How the statement reads a memo's head: cast whole, which fails on a memo
// longer than the head, or measured first and cast as far as it goes.
enum class HeadCast { Plain, Guarded };

// The listing statement with the memo's head after the table's columns.
std::vector<std::string> memoHeadListingLines(const std::string& store, const CalendarDate& from,
                                              const CalendarDate& to, HeadCast cast);

}  // namespace kelvora::statements
