/*
 * Builds the period-close journal INSERT with named markers and the four parameters that fill
 * them: date, the fixed period marker, the memo as a memo and the store as text.
 */
#include "salesdb/journal_insert.h"

#include "salesdb/period_marker.h"

namespace kelvora::salesdb {

namespace {

// The marker is held as a std::string for each Text parameter to take.
const std::string kMarker(kPeriodMarker);

}  // namespace

const std::vector<std::string>& journalInsertLines() {
    static const std::vector<std::string> lines{
        "INSERT INTO STK_PERIOD_CLOSE (S_DATE,S_PERIOD,S_MEMO,S_STORE)",
        "VALUES (:S_DATE,:S_PERIOD,:S_MEMO,:S_STORE)",
    };
    return lines;
}

std::vector<ParamValue> journalInsertParams(const CalendarDate& salesDate, const std::string& memo,
                                            const std::string& store) {
    return {
        {"S_DATE", ParamKind::Date, {}, salesDate},
        {"S_PERIOD", ParamKind::Text, kMarker, {}},
        {"S_MEMO", ParamKind::Memo, memo, {}},
        {"S_STORE", ParamKind::Text, store, {}},
    };
}

}  // namespace kelvora::salesdb
