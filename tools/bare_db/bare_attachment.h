#pragma once
// A bare attachment: statements sent straight through Firebird's OO API,
// without the client's options, registry of open results or logging. The
// benchmark's yardsticks and the tools that make databases use it; the
// program does not.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/database_client.h"

namespace kelvora::bare_db {

struct BareLogin {
    std::string user = "sysdba";
    std::string password;   // empty: none sent (the embedded engine needs none)
    bool server = false;    // false: the embedded engine only
    int forcedWrites = -1;  // 0 or 1 changes the database's write mode; -1 leaves it
};

struct BareCreate {
    unsigned pageSize = 8192;
    int dialect = 3;
    bool forcedWrites = false;
};

struct BareResult {
    std::size_t rows = 0;
    std::optional<double> firstValue;  // first column of the first row, when numeric and not NULL
    std::size_t blobBytes = 0;         // text read from blob columns, all rows
};

// How a "?" marker's value travels. Text goes into the marker's own CHAR
// (blank-padded) or VARCHAR, or as VARCHAR for the server to convert.
enum class BareKind { Text, Timestamp, Memo };

struct BareValue {
    bool null = false;
    std::string text;         // Text and Memo
    db::Timestamp timestamp;  // Timestamp
};

class BareAttachment {
public:
    // Throws DatabaseError.
    BareAttachment(const std::string& location, const BareLogin& login);
    // A new database at `location`; never replaces an existing one. Throws DatabaseError.
    static std::unique_ptr<BareAttachment> create(const std::string& location, const BareLogin& login,
                                                  const BareCreate& options);
    ~BareAttachment();  // detaches quietly when detach() did not
    BareAttachment(const BareAttachment&) = delete;
    BareAttachment& operator=(const BareAttachment&) = delete;

    // Each in a transaction of its own (read committed, waiting), committed.
    // Prepares, opens, fetches every row (blobs read whole).
    BareResult query(const std::string& sql);
    void run(const std::string& sql, unsigned dialect = 3);
    // Prepares `sql` once and runs it for every set of values `next` fills
    // (one per marker, of `kinds`), committing every `commitEvery` rows (0:
    // only at the end). Returns the number of runs.
    std::size_t runMany(const std::string& sql, const std::vector<BareKind>& kinds,
                        const std::function<bool(std::vector<BareValue>&)>& next, std::size_t commitEvery = 0,
                        unsigned dialect = 3);

    void detach();  // throws DatabaseError

private:
    struct Handles;
    explicit BareAttachment(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> h_;
};

}  // namespace kelvora::bare_db
