/*
 * Appends the engine's codes to a DatabaseError's text.
 */
#include "db/database_client.h"

namespace kelvora::db {

std::string textWithEngineCodes(const DatabaseError& error) {
    std::string text = error.what();
    // One code alone still prints both: "[SQLSTATE , error code 335544569]".
    if (error.sqlState().empty() && error.engineCode() == 0) return text;
    return text + " [SQLSTATE " + std::string(error.sqlState()) + ", error code " + std::to_string(error.engineCode()) +
           "]";
}

}  // namespace kelvora::db
