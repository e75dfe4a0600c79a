#pragma once
// One logging category per subsystem, so that the usual rules
// (QT_LOGGING_RULES, qtlogging.ini) switch them on and off. Debug messages
// are off by default; information, warnings and errors are on.

#include <QLoggingCategory>

namespace kelvora::diagnostics {

Q_DECLARE_LOGGING_CATEGORY(lcApp)       // kelvora.app: start, handlers, unhandled failures
Q_DECLARE_LOGGING_CATEGORY(lcSalesDb)   // kelvora.salesdb: connection, statements, GET Sales, journal
Q_DECLARE_LOGGING_CATEGORY(lcSettings)  // kelvora.settings: the settings file
Q_DECLARE_LOGGING_CATEGORY(lcSubmit)    // kelvora.submit: SEND and the browser start
Q_DECLARE_LOGGING_CATEGORY(lcCheck)     // kelvora.check: the check command

}  // namespace kelvora::diagnostics
