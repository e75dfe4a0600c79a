/*
 * Supplies SEND's fixed insert into STK_PERIOD_CLOSE and the four named values bound to it; the
 * insert's markers and the parameter names match one to one.
 */
#include "statements/journal_insert.h"

#include "statements/period_marker.h"

namespace kelvora::statements {

namespace {

const std::string kMarker(kPeriodMarker);

}  // namespace

const std::vector<std::string>& journalInsertLines() {
    // Built on the first call and returned by reference, so every caller shares the same two
    // lines.
    static const std::vector<std::string> lines{
        "INSERT INTO STK_PERIOD_CLOSE (S_DATE,S_PERIOD,S_MEMO,S_STORE)",
        "VALUES (:S_DATE,:S_PERIOD,:S_MEMO,:S_STORE)",
    };
    return lines;
}

std::vector<db::ParamValue> journalInsertParams(const CalendarDate& salesDate, const std::string& memo,
                                                const std::string& store) {
    return {
        {"S_DATE", db::ParamKind::Date, {}, salesDate},
        {"S_PERIOD", db::ParamKind::Text, kMarker, {}},
        {"S_MEMO", db::ParamKind::Memo, memo, {}},
        {"S_STORE", db::ParamKind::Text, store, {}},
    };
}

}  // namespace kelvora::statements
