/*
 * Rethrows the current exception to tell a DatabaseError, which is logged with its codes, from
 * anything else.
 */
#include "db/failure_log.h"

#include <exception>

#include "db/database_client.h"
#include "diagnostics/redaction.h"

namespace kelvora::db {

QString currentDatabaseFailureText() {
    try {
        const std::exception_ptr failure = std::current_exception();
        if (failure) std::rethrow_exception(failure);
    } catch (const DatabaseError& e) {
        return diagnostics::logText(textWithEngineCodes(e));
    } catch (...) {}
    // Other exceptions, and no current exception at all, fall through to currentFailureText.
    return diagnostics::currentFailureText();
}

}  // namespace kelvora::db
