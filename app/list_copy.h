#pragma once
// Lines of a list that can be copied: several selected with Shift and Ctrl,
// the platform's copy shortcut putting them on the clipboard.

class QListWidget;
class QString;

namespace kelvora {

// The list selects several lines (click and arrows with Shift or Ctrl) and
// copies the selected ones; the current line, which double-click and Enter
// act on, stays one line.
void allowCopyingLines(QListWidget& list);

// The selected lines as plain text, one a line in list order.
QString selectedLinesText(const QListWidget& list);

}  // namespace kelvora
