/*
 * Gives a list widget multi-line selection, plus an event filter that puts the selected lines,
 * joined by newlines, on the clipboard when the copy key sequence is pressed.
 */
#include "app/list_copy.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>

namespace kelvora {

namespace {

// The list's own copy takes the current line only.
class CopySelectedLines final : public QObject {
public:
    explicit CopySelectedLines(QListWidget& list) : QObject(&list), list_(list) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
        if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) return false;
        // ShortcutOverride arrives before KeyPress. Accepting it keeps any window shortcut from
        // taking the key, so the KeyPress then reaches this filter and does the copy.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();  // the list's, before any shortcut of the window
            return true;
        }
        const QString text = selectedLinesText(list_);
        if (!text.isNull()) QGuiApplication::clipboard()->setText(text);
        return true;
    }

private:
    QListWidget& list_;
};

}  // namespace

void allowCopyingLines(QListWidget& list) {
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    list.installEventFilter(new CopySelectedLines(list));
}

QString selectedLinesText(const QListWidget& list) {
    QStringList lines;
    for (int row = 0; row < list.count(); ++row)
        if (list.item(row)->isSelected()) lines << list.item(row)->text();
    // With no line selected this gives a null string, which the filter skips, so the clipboard
    // keeps what it had.
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n'));
}

}  // namespace kelvora
