/*
 * Reads the database login from the settings, picks the parameter list the connection opens with,
 * and creates the Firebird client the program uses.
 */
#include "cycle/connection.h"

#include <optional>
#include <string_view>

#include "firebird/firebird_client.h"
#include "settings/submission_record.h"

namespace kelvora::cycle {

sql::DatabaseLogin databaseLoginIn(const ProfileFile& settings) {
    const auto keyValue = [&](std::string_view key) -> std::optional<std::string> {
        std::string value = settings.readString(kSectionGeneral, key, "");
        // An empty value becomes nullopt, just like a missing key, so a blank DB_USER or
        // DB_PASSWORD is treated as unset.
        if (value.empty()) return std::nullopt;
        return value;
    };
    return {keyValue(kDatabaseUserKey), keyValue(kDatabasePasswordKey)};
}

std::vector<std::string> openingParameterList(const std::string& location, const std::vector<std::string>& builtInList,
                                              const sql::DatabaseLogin& login) {
    return location.empty() ? builtInList : sql::connectParameterList(location, login);
}

std::unique_ptr<db::IDatabaseClient> makeDatabaseClient() { return firebird::makeFirebirdClient(); }

}  // namespace kelvora::cycle
