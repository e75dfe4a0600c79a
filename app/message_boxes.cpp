/*
 * Builds the captions and texts for the message boxes and shows each one as a modal, plain-text Qt
 * box. Each box has a single OK button that is both default and escape, and it is centred on the
 * primary screen.
 */
#include "app/message_boxes.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "app/latin1.h"
#include "text/ascii.h"

namespace kelvora {

std::string unhandledFailureText(const std::string& message) {
    // With "Disk full", the last character 'l' sorts after '.', so the result is "Disk full.".
    // "Done." and "Done!" stay as they are, because '!' sorts before '.'. An empty message stays
    // empty.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

std::string programTitleFor(const std::string& executablePath) {
    // Without a '/', find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is kept.
    // For example, "/opt/KELVORA.bin" becomes "KELVORA", then "Kelvora".
    std::string name = executablePath.substr(executablePath.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));
    for (std::size_t i = 1; i < name.size(); ++i) name[i] = asciiLower(name[i]);
    return name;
}

namespace {

void showBox(const std::string& caption, const std::string& text, QMessageBox::Icon icon) {
    // A lone CR is a line break in these texts; Qt's label wants LF.
    QString shown = fromLatin1(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(icon, fromLatin1(caption), QString(), QMessageBox::NoButton);
    // Texts carry paths and names that may look like markup: never read them as such.
    box.setTextFormat(Qt::PlainText);
    box.setText(shown);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    // The box is sized first so that frameGeometry holds its real size before it is centred.
    box.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = box.frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        box.move(r.topLeft());
    }
    box.exec();
}

}  // namespace

void QtMessageBoxes::plainBox(const std::string& text) { showBox(title_, text, QMessageBox::NoIcon); }

void QtMessageBoxes::errorBox(const std::string& text) { showBox("Error", text, QMessageBox::Critical); }

void QtMessageBoxes::unhandledFailureBox(const std::string& message) {
    showBox(title_, unhandledFailureText(message), QMessageBox::Critical);
}

}  // namespace kelvora
