#pragma once
// SEND: log the submission, journal it and hand the URL to the browser.

#include <array>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/date_time.h"
#include "core/log_sink.h"
#include "settings/submission_record.h"
#include "sql/sql_query.h"
#include "submit/browser_launcher.h"
#include "text/regional_settings.h"

namespace kelvora::cycle {

struct SendInput {
    // The ten submission fields in URL order, as they stand at "SEND".
    std::array<std::string, kSubmissionFieldCount> fields;
    // Sales date and store of the "GET Sales" run that enabled "SEND": the
    // journal row records what was actually summed and sent.
    CalendarDate salesDate;
    std::string store;
};

class ISendView : public ILogSink {
public:
    virtual void clearLog() = 0;
    // Read when the guarded block runs, not earlier.
    virtual bool ignoreDateFound() const = 0;
    virtual void disableSend() = 0;
};

inline constexpr std::string_view kPostingError = "> ERROR > tblPeriodCLOSE.POSTING";

// The whole SEND; lets no failure of the insert or the browser start escape.
void send(sql::SqlStatement& insert, const SendInput& input, ISendView& view, submit::IBrowserLauncher& launcher,
          const RegionalSettings& regional, const IClock& clock);

}  // namespace kelvora::cycle
