/*
 * Runs one modal Qt dialog per call and reduces its outcome to one path or nothing. Opening and
 * saving differ in the mode they give Configure; the folder picker is set up on its own, with a
 * start folder and sidebar taken from PlaceRoots. All three end in Run.
 */
#include "gui/FileDialogs.h"

#include <QFileDialog>

namespace trelvani::gui {

namespace {

std::optional<QString> Run(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

std::optional<QString> SystemFileDialogs::chooseFolder(QWidget* parent, const QString& title,
                                                       const QString& okCaption, const QString& startFolder) {
    // One lookup serves both the start folder and the sidebar, so they agree on the documents
    // folder.
    const PlaceRoots roots = placeRoots_();
    QFileDialog dialog(parent, title);
    // Qt's own dialog: it shows the places below; without a start folder it would open in the working
    // folder, which on Windows is the program's own.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, okCaption);
    dialog.setDirectory(
        PickerStartFolder(startFolder, roots.documents.isEmpty() ? DocumentsFolder() : roots.documents));
    dialog.setSidebarUrls(FolderPlaces(roots));
    return Run(dialog);
}

void SystemFileDialogs::Configure(QFileDialog& dialog, Mode mode, const FileDialogOptions& options) {
    dialog.setWindowTitle(options.title);
    dialog.setAcceptMode(mode == Mode::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // mustExist counts for opening alone: with Mode::Save the result is AnyFile even when it is
    // true, so a new name can be typed.
    dialog.setFileMode(mode == Mode::Open && options.mustExist ? QFileDialog::ExistingFile
                                                               : QFileDialog::AnyFile);
    // Qt's option is the negative: confirmOverwrite left at false switches the dialog's own
    // question off, and an existing name comes back unasked.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.confirmOverwrite);
    if (!options.okCaption.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, options.okCaption);
    // The filters go in first, since selectNameFilter picks from those the dialog already has.
    dialog.setNameFilters(options.filters);
    if (!options.selectedFilter.isEmpty())
        dialog.selectNameFilter(options.selectedFilter);
    dialog.setDefaultSuffix(options.defaultSuffix);
    // Folder before name: an absolute fileName moves the dialog to its own folder, which a later
    // setDirectory would undo.
    if (!options.startFolder.isEmpty())
        dialog.setDirectory(options.startFolder);
    if (!options.fileName.isEmpty())
        dialog.selectFile(options.fileName);
}

std::optional<QString> SystemFileDialogs::openFile(QWidget* parent, const FileDialogOptions& options) {
    QFileDialog dialog(parent);
    Configure(dialog, Mode::Open, options);
    return Run(dialog);
}

std::optional<QString> SystemFileDialogs::saveFile(QWidget* parent, const FileDialogOptions& options) {
    QFileDialog dialog(parent);
    Configure(dialog, Mode::Save, options);
    return Run(dialog);
}

} // namespace trelvani::gui
