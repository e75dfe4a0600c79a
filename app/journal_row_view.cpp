/*
 * Shows the memo of one journal row in a dialog. journalMemoText() turns the memo's lines into
 * display text with control characters made visible, JournalRowDialog lays that text out read-only
 * above a Close button, and JournalRowView opens the dialog over the main window and lets it
 * delete itself when closed.
 */
#include "app/journal_row_view.h"

#include <QDialogButtonBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

#include "app/latin1.h"
#include "app/message_boxes.h"

namespace kelvora {

namespace {

// Copies plain text only: what was logged, with no formatting made up around it.
class PlainMemo final : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    // Copying yields only the selection's plain text, so no rich-text form is put on the
    // clipboard.
    QMimeData* createMimeDataFromSelection() const override {
        auto* data = new QMimeData;
        data->setText(textCursor().selection().toPlainText());
        return data;
    }
};

}  // namespace

QString journalMemoText(const std::string& memo) {
    QString text;
    // The memo's byte count is only a starting capacity; the joined text may come out shorter.
    text.reserve(static_cast<qsizetype>(memo.size()));
    bool first = true;
    // Lines are joined with '\n', with none after the last one.
    for (const std::string& line : cycle::memoLines(memo)) {
        if (!first) text += QLatin1Char('\n');
        first = false;
        QString shown = fromLatin1(line);
        for (QChar& c : shown) {
            // Tabs stay as they are and keep their usual spacing.
            if (c == QLatin1Char('\t')) continue;
            // Code 0x01, for example, becomes U+2401, a visible symbol that cannot act as a
            // control in the view.
            if (c.unicode() < 0x20)
                c = QChar(0x2400 + c.unicode());  // the control pictures block
            else if (c.unicode() == 0x7f)
                c = QChar(0x2421);
        }
        text += shown;
    }
    return text;
}

JournalRowDialog::JournalRowDialog(const std::string& caption, const std::string& memo, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("JournalRowView"));
    setWindowTitle(fromLatin1(caption));
    setAccessibleName(windowTitle());
    resize(480, 320);

    memo_ = new PlainMemo(this);
    memo_->setObjectName(QStringLiteral("MemoJournalRow"));
    memo_->setAccessibleName(QStringLiteral("Memo"));
    memo_->setReadOnly(true);
    memo_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves the focus on to Close, so the keyboard can leave the memo.
    memo_->setTabChangesFocus(true);
    memo_->setPlainText(journalMemoText(memo));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    close_ = buttons->button(QDialogButtonBox::Close);
    close_->setObjectName(QStringLiteral("CloseJournalRow"));
    // The accessible name drops the '&' that marks the button's shortcut letter.
    close_->setAccessibleName(close_->text().remove(QLatin1Char('&')));
    close_->setDefault(true);  // Enter closes, wherever the focus is
    // The Close button has the reject role, so pressing it emits rejected and the dialog closes.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memo_);
    layout->addWidget(buttons);
    setTabOrder(memo_, close_);
    memo_->setFocus(Qt::OtherFocusReason);
}

void JournalRowView::showMemo(const cycle::JournalRowKey& key, const std::string& memo) {
    auto* view = new JournalRowDialog(cycle::journalRowCaption(key, regional_), memo, &window_);
    // show() returns at once; window modality blocks only the main window, and the dialog deletes
    // itself on closing.
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowModality(Qt::WindowModal);
    view->show();
}

// Messages go straight to the window's message boxes.
void JournalRowView::plainBox(const std::string& text) { boxes_.plainBox(text); }

}  // namespace kelvora
