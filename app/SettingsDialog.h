#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace trelvani::app {

// "Einstellungen": whether a copy keeps the files it replaces on the medium as versions, and for how
// many days. What it says goes into the run configuration with the window's other settings.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    SettingsDialog(bool keepVersions, int versionDays, QWidget* parent = nullptr);

    bool keepVersions() const;
    int versionDays() const;

    // Controls, by the names tests find them by.
    QCheckBox* VersionenBehalten;
    QLabel* TageText;
    QSpinBox* VersionenTage;
    QLabel* Hinweis;
    QPushButton* OK;
    QPushButton* Abbrechen;
};

} // namespace trelvani::app
