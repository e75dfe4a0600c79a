#pragma once
// The check's verdict lines: "OK", "WARN", "FAIL" or "SKIP", a text and
// perhaps a "to do:" line, then the result.

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "db/database_client.h"

namespace kelvora::check {

enum class Verdict { Ok, Warn, Fail, Skip };

class Report {
public:
    explicit Report(std::FILE* out) : out_(out) {}

    // Also logged (kelvora.check), the advice left out.
    void line(Verdict verdict, const std::string& text, const std::string& toDo = {});
    // The result line; 0 when nothing blocks the daily cycle, 1 when something does.
    int finish();

private:
    std::FILE* out_;
    int failures_ = 0;
    int warnings_ = 0;
};

// The server's message, which comes in several lines, as one, with the
// engine's codes: support and the advice read them.
std::string oneLine(const db::DatabaseError& error);

// The user who runs the check, by name.
std::string userName();
// Any user by name, or by number when the name is unknown.
std::string userNameOf(uid_t uid);

}  // namespace kelvora::check
