#pragma once
// The settings file as kelvora-check reads and checks it.

#include <string>
#include <vector>

#include "check/report.h"
#include "sql/sql_connection.h"

namespace kelvora::check {

// What the check reads from "Kelvora.ini", as the window reads it.
struct Settings {
    std::string path;
    std::string location;  // FDB_SALES_FILE
    std::string store;
    std::vector<std::string> filters;  // in the order of the payment categories
    sql::DatabaseLogin login;          // DB_USER, DB_PASSWORD
};

// The settings file of `folder` ("Kelvora.ini" in it); defaults where a key is missing.
Settings readSettings(const std::string& folder);

// That the file is readable, writable for UPDATE, and not open to everyone.
void checkSettingsFile(const Settings& settings, Report& report);

}  // namespace kelvora::check
