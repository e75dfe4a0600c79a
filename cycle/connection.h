#pragma once
// The connection: the list it opens with, the connect operation's list and
// the client it opens through. What the window and kelvora-check know of it.

#include <memory>
#include <string>
#include <vector>

#include "db/database_client.h"
#include "firebird/lock_folder.h"
#include "settings/profile_file.h"
#include "sql/sql_connection.h"

namespace kelvora::cycle {

using db::IDatabaseClient;
// The embedded engine's lock folder, set before the client's first use.
using firebird::kEngineLockVariable;
using firebird::useEngineLockFolder;
using sql::builtInParameterList;
using sql::connectParameterList;
using sql::DatabaseLogin;
using sql::IBusyIndicator;
using sql::SqlConnection;

// The store's database login in the settings file (DB_USER, DB_PASSWORD); a
// key that is missing or empty leaves the built-in user or password.
sql::DatabaseLogin databaseLoginIn(const ProfileFile& settings);

// The list the connection opens with: the built-in one until a database
// location is configured, then the connect operation's with the login.
std::vector<std::string> openingParameterList(const std::string& location, const std::vector<std::string>& builtInList,
                                              const sql::DatabaseLogin& login = {});

// The program's database client.
std::unique_ptr<db::IDatabaseClient> makeDatabaseClient();

}  // namespace kelvora::cycle
