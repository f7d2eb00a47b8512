#pragma once

#include <QLineEdit>

class QAction;

namespace trelvani::gui {

class FileDialogs;

// A folder path field: one path text that the user types, or picks with the button at its end
// through the system's folder dialog. The text is read and written whole.
class FolderField : public QLineEdit {
    Q_OBJECT
public:
    FolderField(FileDialogs& dialogs, const QString& pickerTitle, const QString& pickerOkCaption,
                QWidget* parent = nullptr);

    QString pickerTitle() const { return pickerTitle_; }
    QString pickerOkCaption() const { return pickerOkCaption_; }
    QAction* pickerAction() const { return picker_; }

public slots:
    void pickFolder();

private:
    FileDialogs& dialogs_;
    QString pickerTitle_;
    QString pickerOkCaption_;
    QAction* picker_;
};

} // namespace trelvani::gui
