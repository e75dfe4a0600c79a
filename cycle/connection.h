#pragma once
// The connection: the list it opens with, the connect operation's list and
// the client it opens through. What the window and kelvora-check know of it.

#include <memory>
#include <string>
#include <vector>

#include "db/database_client.h"
#include "firebird/lock_folder.h"
#include "sql/sql_connection.h"

namespace kelvora::cycle {

using db::IDatabaseClient;
// The embedded engine's lock folder, set before the client's first use.
using firebird::kEngineLockVariable;
using firebird::useEngineLockFolder;
using sql::builtInParameterList;
using sql::connectParameterList;
using sql::IBusyIndicator;
using sql::SqlConnection;

// The list the connection opens with: the built-in one until a database
// location is configured, then the connect operation's.
std::vector<std::string> openingParameterList(const std::string& location, const std::vector<std::string>& builtInList);

// The program's database client.
std::unique_ptr<db::IDatabaseClient> makeDatabaseClient();

}  // namespace kelvora::cycle
