#include "cycle/connection.h"

#include "firebird/firebird_client.h"

namespace kelvora::cycle {

std::vector<std::string> openingParameterList(const std::string& location,
                                              const std::vector<std::string>& builtInList) {
    return location.empty() ? builtInList : sql::connectParameterList(location);
}

std::unique_ptr<db::IDatabaseClient> makeDatabaseClient() { return firebird::makeFirebirdClient(); }

}  // namespace kelvora::cycle
