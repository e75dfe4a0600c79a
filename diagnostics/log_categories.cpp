/*
 * Defines the declared categories; QtInfoMsg as each default threshold leaves debug off until a
 * logging rule enables it.
 */
#include "diagnostics/log_categories.h"

namespace kelvora::diagnostics {

Q_LOGGING_CATEGORY(lcApp, "kelvora.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSalesDb, "kelvora.salesdb", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "kelvora.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSubmit, "kelvora.submit", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCheck, "kelvora.check", QtInfoMsg)

}  // namespace kelvora::diagnostics
