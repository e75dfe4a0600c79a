#include "statements/journal_listing.h"

#include "statements/period_marker.h"
#include "text/formats.h"
#include "text/sql_text.h"

namespace kelvora::statements {

namespace {

const std::string kMarker(kPeriodMarker);
const std::string kHeadLength = std::to_string(kMemoHeadLength + 1);

}  // namespace

std::array<int, 4> bindListingColumns(const db::IResultRows& rows) {
    std::array<int, 4> index{};
    const auto& columns = listingColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto& column = columns[i];
        index[i] = rows.columnIndex(column.name);
        if (index[i] < 0) {
            throw db::DatabaseError("field not found: " + std::string(column.name));
        }
        const db::ColumnKind kind = rows.columnKind(index[i]);
        if (kind != column.kind && kind != column.alsoAccepted) {
            throw db::DatabaseError("type mismatch for field " + std::string(column.name));
        }
    }
    return index;
}

const std::array<ListingColumn, 4>& listingColumns() {
    static constexpr std::array<ListingColumn, 4> columns{{
        {"S_STORE", db::ColumnKind::FixedText, db::ColumnKind::VarText},
        {"S_DATE", db::ColumnKind::Timestamp, db::ColumnKind::Timestamp},
        {"S_PERIOD", db::ColumnKind::FixedText, db::ColumnKind::VarText},
        {"S_MEMO", db::ColumnKind::TextBlob, db::ColumnKind::TextBlob},
    }};
    return columns;
}

std::vector<std::string> journalListingLines(const std::string& store, const CalendarDate& from,
                                             const CalendarDate& to) {
    return {
        "Select * From Stk_PERIOD_CLOSE",           "Where S_PERIOD=" + quoteSql(kMarker),
        "And S_STORE=" + quoteSql(store),           "And S_DATE>=" + quoteSql(sqlDateText(from)),
        "And S_DATE<=" + quoteSql(sqlDateText(to)), "ORDER by S_DATE",
    };
}

std::vector<std::string> memoHeadListingLines(const std::string& store, const CalendarDate& from,
                                              const CalendarDate& to, HeadCast cast) {
    std::vector<std::string> lines = journalListingLines(store, from, to);
    // The table's own columns first, so names find them as in "Select *";
    // the head stands last, found by position.
    // A cast reads the memo once; a memo longer than the head fails it. The
    // guarded form measures the memo first (a second read) and casts only
    // what fits, a longer one through a substring (a temporary blob).
    const std::string head = "Cast(P.S_MEMO As Varchar(" + kHeadLength + "))";
    if (cast == HeadCast::Plain) {
        lines[0] = "Select P.*, " + head;
    } else {
        lines[0] = "Select P.*, Case When Octet_Length(P.S_MEMO) <= " + std::to_string(kMemoHeadLength) + " Then " +
                   head + " Else Cast(Substring(P.S_MEMO From 1 For " + kHeadLength + ") As Varchar(" + kHeadLength +
                   ")) End";
    }
    lines.insert(lines.begin() + 1, "From Stk_PERIOD_CLOSE P");
    return lines;
}

}  // namespace kelvora::statements
