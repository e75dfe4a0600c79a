#pragma once
// The database client on Firebird's OO API: the program's one backend.

#include <memory>
#include <string>

#include "db/database_client.h"

namespace kelvora::firebird {

std::unique_ptr<db::IDatabaseClient> makeFirebirdClient();
// The client library's major and minor version ("3.0").
std::string clientLibraryVersion();

}  // namespace kelvora::firebird
