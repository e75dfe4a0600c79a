/*
 * Writes the check's verdict lines to a caller-given stream and counts failures and warnings, so
 * that finish can print the result line and return the exit code. Each line is logged under the
 * check category as well. Also flattens a database error to one line and turns a user id into a
 * name.
 */
#include "check/report.h"

#include <pwd.h>
#include <unistd.h>

#include "diagnostics/log_categories.h"
#include "text/lines.h"

namespace kelvora::check {

void Report::line(Verdict verdict, const std::string& text, const std::string& toDo) {
    // Indexed by the Verdict's value, so this order must stay Ok, Warn, Fail, Skip; every word is
    // four characters wide, so the texts line up.
    static const char* const words[] = {"OK  ", "WARN", "FAIL", "SKIP"};
    // Settings values, paths and the server's texts come from outside: none
    // of them may end the line or steer the terminal.
    std::fprintf(out_, "%s  %s\n", words[static_cast<int>(verdict)], printableLine(text).c_str());
    if (!toDo.empty()) std::fprintf(out_, "      to do: %s\n", printableLine(toDo).c_str());
    if (verdict == Verdict::Fail) ++failures_;
    if (verdict == Verdict::Warn) ++warnings_;
    qCInfo(diagnostics::lcCheck, "%s %s", words[static_cast<int>(verdict)], text.c_str());
}

int Report::finish() {
    if (failures_ == 0)
        std::fprintf(out_, "Result: nothing blocks the daily cycle (%d warning%s)\n", warnings_,
                     warnings_ == 1 ? "" : "s");
    else
        std::fprintf(out_, "Result: %d problem%s block%s the daily cycle\n", failures_, failures_ == 1 ? "" : "s",
                     failures_ == 1 ? "s" : "");
    std::fflush(out_);
    // Only a Fail changes the exit code: 3 warnings and 0 failures still return 0.
    return failures_ == 0 ? 0 : 1;
}

std::string oneLine(const db::DatabaseError& error) {
    std::string s = db::textWithEngineCodes(error);
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

std::string userName() { return userNameOf(::geteuid()); }

std::string userNameOf(uid_t uid) {
    const passwd* pw = ::getpwuid(uid);
    return pw ? pw->pw_name : std::to_string(uid);
}

}  // namespace kelvora::check
