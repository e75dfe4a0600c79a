/*
 * Builds the display format from the regional separator and handles a typed two-digit year.
 * validate() reports such text as Intermediate, so the base class cannot pad it, and fixup() later
 * turns it into a full date through expandTwoDigitYear(). The pattern for that short form is
 * compiled again only when the separator changes.
 */
#include "app/date_picker.h"

#include <QCalendarWidget>
#include <QRegularExpression>

namespace kelvora {

DatePicker::DatePicker(QWidget* parent) : QDateEdit(parent) {
    setCalendarPopup(true);
    setDateSeparator('/');
}

void DatePicker::setDateSeparator(char separator) {
    separator_ = QLatin1Char(separator);
    // In a Qt date format a single quote starts quoted text, so a quote separator is written as
    // two quotes.
    const QString sep = (separator == '\'') ? QStringLiteral("''") : QString(separator_);
    // Separator characters that are pattern letters must be quoted.
    const QString quoted = QChar(separator_).isLetter() ? QStringLiteral("'") + sep + QStringLiteral("'") : sep;
    setDisplayFormat(QStringLiteral("dd") + quoted + QStringLiteral("MM") + quoted + QStringLiteral("yyyy"));
}

CalendarDate DatePicker::calendarDate() const {
    const QDate d = date();
    return {d.year(), d.month(), d.day()};
}

void DatePicker::setCalendarDate(const CalendarDate& d) { setDate(QDate(d.year, d.month, d.day)); }

int DatePicker::expandTwoDigitYear(int year) { return year >= 50 ? 1900 + year : 2000 + year; }

namespace {
// day sep month sep two-digit year, as typed
QRegularExpressionMatch matchShortYear(const QString& input, QChar sep) {
    const QString s = QRegularExpression::escape(QString(sep));
    // Cached per thread and keyed by the escaped separator, so repeated validation does not
    // compile the pattern again.
    static thread_local QString lastSep;
    static thread_local QRegularExpression re;
    if (lastSep != s) {
        re = QRegularExpression(QStringLiteral("^\\s*(\\d{1,2})") + s + QStringLiteral("(\\d{1,2})") + s +
                                QStringLiteral("(\\d{2})\\s*$"));
        lastSep = s;
    }
    return re.match(input);
}
}  // namespace

QValidator::State DatePicker::validate(QString& input, int& pos) const {
    // Before the base class pads "05" to "0005".
    if (matchShortYear(input, separator_).hasMatch()) return QValidator::Intermediate;
    return QDateEdit::validate(input, pos);
}

void DatePicker::fixup(QString& input) const {
    const QRegularExpressionMatch m = matchShortYear(input, separator_);
    if (m.hasMatch()) {
        // With '/', "3/7/05" captures 3, 7 and 05, gives year 2005 and becomes "03/07/2005"; an
        // impossible date such as "31/02/05" falls through to the base fixup.
        const int year = expandTwoDigitYear(m.captured(3).toInt());
        const QDate d(year, m.captured(2).toInt(), m.captured(1).toInt());
        if (d.isValid()) {
            input = d.toString(displayFormat());
            return;
        }
    }
    QDateEdit::fixup(input);
}

}  // namespace kelvora
