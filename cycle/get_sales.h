#pragma once
// GET Sales: the already-sent check, the six category totals and the log.
// It plans its statements first, then runs the plan.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/date_time.h"
#include "core/log_sink.h"
#include "cycle/get_sales_stage.h"
#include "settings/submission_record.h"
#include "sql/sql_query.h"
#include "text/regional_settings.h"

namespace kelvora::cycle {

// Inputs read once at the start of a run.
struct GetSalesInput {
    CalendarDate salesDate;
    std::string store;
    std::array<std::string, kCategoryCount> filters;
    bool ignoreDateFound = false;
};

// What a run writes to.
class IGetSalesView : public ILogSink {
public:
    virtual void errorBox(const std::string& text) = 0;
    virtual void setTransactionDateField(const std::string& text) = 0;
    virtual void setParameterField(std::size_t category, const std::string& text) = 0;
    virtual void enableSend() = 0;
};

inline constexpr std::string_view kGetSalesUnknownError = "GET Sales unknown ERROR.";
inline constexpr std::string_view kSalesDateFound = "Sales Date [SEND] found";

// The plain stage for one category: its total text, "#0.00" of the sum
// ("0.00" for a NULL sum), or "0" when the query fails or returns no row.
// Logs the statement (trimmed) and, on failure, kTotalError + filter. Never
// throws. `logStatement` false: the statement is in the log already.
std::string paymentTotal(sql::SqlQuery& query, const std::vector<std::string>& statement, const std::string& filter,
                         ILogSink& log, const RegionalSettings& regional, bool logStatement = true);

// The statements of one run and the way they run: the already-sent query,
// then the fast stage, then the plain stage for each category it left.
struct GetSalesPlan {
    std::string alreadySentQuery;
    GetSalesFastStage fastStage;   // none: every category runs its own statement
    std::string fastStageLeftOut;  // why there is none, for the diagnostics log
    decltype(&paymentTotal) plainStage = &paymentTotal;
    CategoryTotals totals;
};

GetSalesPlan planGetSales(const GetSalesInput& input);

enum class GetSalesOutcome { Completed, AlreadySent, Failed };

// The whole run by its plan; lets no failure escape.
GetSalesOutcome getSales(sql::SqlQuery& query, const GetSalesInput& input, IGetSalesView& view,
                         const RegionalSettings& regional, const IClock& clock);

}  // namespace kelvora::cycle
