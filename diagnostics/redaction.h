#pragma once
// What may reach the diagnostics log. The submission URL, the user name and
// the password fields are never logged at all; the database login's
// password is cut out of every parameter list before it is logged, while
// its user name stays (support needs it).

#include <QString>
#include <string>
#include <vector>

namespace kelvora::diagnostics {

inline constexpr const char* kHidden = "(hidden)";

// The list as one text, "; " between lines, the value of every "Password"
// line (name matched without regard to case) replaced by kHidden.
QString redactedParameterList(const std::vector<std::string>& list);

// A single-byte domain text for the log.
inline QString logText(const std::string& latin1) {
    return QString::fromLatin1(latin1.data(), qsizetype(latin1.size()));
}

// The message of the exception being handled, for use inside catch (...).
QString currentFailureText();

}  // namespace kelvora::diagnostics
