#include "salesdb/journal_insert.h"

#include "salesdb/period_marker.h"

namespace kelvora::salesdb {

namespace {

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
    std::vector<ParamValue> params(4);
    params[0].name = "S_DATE";
    params[0].kind = ParamKind::Date;
    params[0].date = salesDate;
    params[1].name = "S_PERIOD";
    params[1].kind = ParamKind::Text;
    params[1].text = kMarker;
    params[2].name = "S_MEMO";
    params[2].kind = ParamKind::Memo;
    params[2].text = memo;
    params[3].name = "S_STORE";
    params[3].kind = ParamKind::Text;
    params[3].text = store;
    return params;
}

}  // namespace kelvora::salesdb
