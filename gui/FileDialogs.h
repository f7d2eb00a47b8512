#pragma once

#include "gui/FolderPlaces.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

class QFileDialog;
class QWidget;

namespace trelvani::gui {

// How a file open or save dialog is set up.
struct FileDialogOptions {
    QString title;
    QString okCaption;             // empty: the dialog's own
    QStringList filters;           // e.g. "Alles (*.*)", "Konfigurationen (*.ini)"
    QString selectedFilter;        // one of filters
    QString defaultSuffix;         // added to a name typed without extension, e.g. "ini"
    QString startFolder;           // empty: where the system chooses
    QString fileName;              // proposed name
    bool confirmOverwrite = false; // save: ask before an existing file is chosen
    bool mustExist = false;        // open: refuse the name of a file that does not exist
};

// The system's file and folder dialogs, behind one service so tests can script the choice.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // A folder picked by the user, or nothing when the dialog was cancelled. startFolder is the
    // field's text: the picker opens there when it is a folder, else in the user's documents.
    virtual std::optional<QString> chooseFolder(QWidget* parent, const QString& title,
                                                const QString& okCaption, const QString& startFolder) = 0;
    // The full name of the file chosen, or nothing when the dialog was cancelled.
    virtual std::optional<QString> openFile(QWidget* parent, const FileDialogOptions& options) = 0;
    virtual std::optional<QString> saveFile(QWidget* parent, const FileDialogOptions& options) = 0;
};

class SystemFileDialogs final : public FileDialogs {
public:
    // The places of the folder picker are looked up each time it opens, so a stick plugged in or a
    // drive connected since is there.
    explicit SystemFileDialogs(std::function<PlaceRoots()> placeRoots = PlaceRoots::OfThisUser)
        : placeRoots_(std::move(placeRoots)) {}

    std::optional<QString> chooseFolder(QWidget* parent, const QString& title, const QString& okCaption,
                                        const QString& startFolder) override;
    std::optional<QString> openFile(QWidget* parent, const FileDialogOptions& options) override;
    std::optional<QString> saveFile(QWidget* parent, const FileDialogOptions& options) override;

    enum class Mode { Open, Save };
    // Sets a real dialog up from the options; separate so the settings can be checked on the real dialog.
    static void Configure(QFileDialog& dialog, Mode mode, const FileDialogOptions& options);

private:
    std::function<PlaceRoots()> placeRoots_;
};

} // namespace trelvani::gui
