/*
 * A line edit whose trailing icon opens the folder dialog and writes the choice back as text. The
 * dialog service is held by reference and must outlive the field.
 */
#include "gui/FolderField.h"

#include "gui/FileDialogs.h"

#include <QAction>
#include <QDir>
#include <QIcon>

namespace trelvani::gui {

FolderField::FolderField(FileDialogs& dialogs, const QString& pickerTitle, const QString& pickerOkCaption,
                         QWidget* parent)
    : QLineEdit(parent)
    , dialogs_(dialogs)
    , pickerTitle_(pickerTitle)
    , pickerOkCaption_(pickerOkCaption)
    , picker_(addAction(QIcon(QStringLiteral(":/gui/folder.png")), QLineEdit::TrailingPosition)) {
    picker_->setObjectName(QStringLiteral("picker"));
    picker_->setToolTip(pickerTitle);
    connect(picker_, &QAction::triggered, this, &FolderField::pickFolder);
}

// Cancelling leaves the text as it was. A pick goes through setText, which emits textChanged but
// not textEdited.
void FolderField::pickFolder() {
    if (auto folder = dialogs_.chooseFolder(window(), pickerTitle_, pickerOkCaption_, text()))
        setText(QDir::toNativeSeparators(*folder));
}

} // namespace trelvani::gui
