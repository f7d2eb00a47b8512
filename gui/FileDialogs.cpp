#include "gui/FileDialogs.h"

#include <QFileDialog>

namespace trelvani::gui {

std::optional<QString> SystemFileDialogs::chooseFolder(QWidget* parent, const QString& title,
                                                       const QString& okCaption, const QString& startFolder) {
    QFileDialog dialog(parent, title, startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, okCaption);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace trelvani::gui
