#pragma once
// Writes every Qt log message to the standard error and to a file that is
// capped in size: when the next line would take it past kLogFileLimit, the
// file becomes "<file>.1" (replacing the older one) and a new file begins.
// Several processes may write the same file at once.
// A file that cannot be written is skipped without a word; the program is
// never disturbed by its log.

#include <QString>
#include <cstdint>

namespace kelvora::diagnostics {

inline constexpr std::int64_t kLogFileLimit = std::int64_t{1024} * 1024;

// $XDG_STATE_HOME/kelvora/kelvora.log, or ~/.local/state/kelvora/kelvora.log
// when XDG_STATE_HOME is unset or not an absolute path.
QString defaultLogFilePath();

// Installs the message handler; an empty path writes the standard error only.
// Tests pass a small `fileLimit` to rotate often.
void installLogWriter(const QString& filePath, bool toStandardError = true, std::int64_t fileLimit = kLogFileLimit);
// Puts back Qt's own handler and closes the file.
void removeLogWriter();

}  // namespace kelvora::diagnostics
