#pragma once
// The read-only view of a journal row's memo, opened from a RETRV line.

#include <QDialog>
#include <string>

#include "cycle/journal_row.h"
#include "text/regional_settings.h"

class QPlainTextEdit;
class QPushButton;

namespace kelvora {

class IMessageBoxes;

// The memo line by line as SEND logged it, plain text that can be selected
// and copied but not changed. Esc, Enter and Close close it.
class JournalRowDialog final : public QDialog {
    Q_OBJECT
public:
    JournalRowDialog(const std::string& caption, const std::string& memo, QWidget* parent);
    QPlainTextEdit* memoText() const { return memo_; }

private:
    QPlainTextEdit* memo_;
    QPushButton* close_;
};

// The memo's text for the view: its lines cut at CR LF; any other control
// character shows as its visible symbol, so nothing in the memo turns into
// a break or vanishes.
QString journalMemoText(const std::string& memo);

// What a journal row's read shows: the view, modal over `window` and gone
// when closed, or a plain message box.
class JournalRowView final : public cycle::IJournalRowView {
public:
    JournalRowView(QWidget& window, IMessageBoxes& boxes, const RegionalSettings& regional)
        : window_(window), boxes_(boxes), regional_(regional) {}
    void showMemo(const cycle::JournalRowKey& key, const std::string& memo) override;
    void plainBox(const std::string& text) override;

private:
    QWidget& window_;
    IMessageBoxes& boxes_;
    const RegionalSettings& regional_;
};

}  // namespace kelvora
