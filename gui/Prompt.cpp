#include "gui/Prompt.h"

#include "gui/ProgramTitle.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace trelvani::gui {

namespace {

QMessageBox::StandardButton Show(QMessageBox::Icon icon, const QString& text,
                                 QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, ProgramTitle(), text, buttons, QApplication::activeWindow());
    // Texts carry file names, system and server messages: none of it may become markup or a link.
    box.setTextFormat(Qt::PlainText);
    // The program speaks German whatever the system's language is.
    if (auto* yes = box.button(QMessageBox::Yes))
        yes->setText(QStringLiteral("&Ja"));
    if (auto* no = box.button(QMessageBox::No))
        no->setText(QStringLiteral("&Nein"));
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

void MessageBoxPrompt::error(const QString& text) {
    Show(QMessageBox::Critical, text, QMessageBox::Ok);
}

void MessageBoxPrompt::information(const QString& text) {
    Show(QMessageBox::Information, text, QMessageBox::Ok);
}

bool MessageBoxPrompt::informationYesNo(const QString& text) {
    return Show(QMessageBox::Information, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool MessageBoxPrompt::confirmation(const QString& text) {
    return Show(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool MessageBoxPrompt::warningYesNo(const QString& text) {
    return Show(QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

} // namespace trelvani::gui
