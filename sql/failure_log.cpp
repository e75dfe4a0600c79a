/*
 * Turns the exception now being handled into log text: a DatabaseError gets its engine codes, and
 * any other failure, or no exception at all, gets the general diagnostics text.
 */
#include "sql/failure_log.h"

#include <exception>

#include "diagnostics/redaction.h"
#include "firebird/database_client.h"

namespace kelvora::salesdb {

QString currentDatabaseFailureText() {
    try {
        const std::exception_ptr failure = std::current_exception();
        if (failure) std::rethrow_exception(failure);
    } catch (const DatabaseError& e) {
        return diagnostics::logText(textWithEngineCodes(e));
    } catch (...) {}
    return diagnostics::currentFailureText();
}

}  // namespace kelvora::salesdb
