#pragma once
// The benchmark's baseline: the same statements as the program's, run
// straight through the Firebird OO API on one open embedded attachment,
// each in a transaction of its own as the program runs them.

#include <string>

#include "core/date_time.h"
#include "tools/bare_db/bare_attachment.h"

namespace kelvora::bench {

using DirectResult = bare_db::BareResult;

class DirectDatabase {
public:
    // A file path opens through the embedded engine; with `server` set, the
    // location ("host/port:path") goes to a server. Throws db::DatabaseError.
    explicit DirectDatabase(const std::string& location, bool server = false);

    // Prepares, opens, fetches every row (blobs read whole), commits.
    DirectResult query(const std::string& sql) { return attachment_.query(sql); }
    // The journal insert with its four named parameters, committed.
    void insertJournalRow(const CalendarDate& salesDate, const std::string& memo, const std::string& store);

private:
    bare_db::BareAttachment attachment_;
};

}  // namespace kelvora::bench
