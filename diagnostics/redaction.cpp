/*
 * Prepares texts for the diagnostics log: parameter lists with passwords masked, and the message
 * of the exception being handled.
 */
#include "diagnostics/redaction.h"

#include <QStringList>
#include <exception>

namespace kelvora::diagnostics {

QString redactedParameterList(const std::vector<std::string>& list) {
    QStringList lines;
    for (const std::string& line : list) {
        const QString text = logText(line);
        const qsizetype eq = text.indexOf(u'=');
        // Only the text before the first "=", trimmed, is matched: " password = x" becomes "
        // password =(hidden)", and a line with no "=" stays whole.
        if (eq >= 0 && text.left(eq).trimmed().compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0)
            lines << text.left(eq + 1) + QLatin1String(kHidden);
        else
            lines << text;
    }
    return lines.join(QLatin1String("; "));
}

QString currentFailureText() {
    try {
        const std::exception_ptr failure = std::current_exception();
        if (!failure) return QStringLiteral("no failure");
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        // what() is read as Latin-1; exceptions not derived from std::exception get a fixed text.
        return QString::fromLatin1(e.what());
    } catch (...) {
        return QStringLiteral("a failure without a message");
    }
}

}  // namespace kelvora::diagnostics
