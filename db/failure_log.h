#pragma once
// The failure being handled, as the diagnostics log shows it.

#include <QString>

namespace kelvora::db {

// For use inside catch (...): a DatabaseError with its engine's codes
// ("... [SQLSTATE 42S22, error code 335544569]"), anything else as the
// diagnostics log reports it.
QString currentDatabaseFailureText();

}  // namespace kelvora::db
