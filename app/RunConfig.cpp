// The run configuration of the main window: read at start, written at close, saved and loaded on command.
#include "app/TrelvaniMain.h"

#include "app/SettingsDialog.h"
#include "common/ConfigFile.h"
#include "common/IniFile.h"
#include "common/RunSettings.h"
#include "gui/FileDialogs.h"
#include "gui/FolderField.h"
#include "gui/Prompt.h"
#include "gui/RadioGroup.h"
#include "gui/Utf8Text.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>

namespace trelvani::app {

namespace {

using gui::Utf8;

QString FromUtf8(const std::string& s) {
    return QString::fromStdString(s);
}

gui::FileDialogOptions ConfigDialogOptions(const QString& title, const QString& ok,
                                           const QString& startFolder) {
    gui::FileDialogOptions o;
    o.title = title;
    o.okCaption = ok;
    o.filters = {QStringLiteral("Alles (*.*)"), QStringLiteral("Konfigurationen (*.ini)")};
    o.selectedFilter = o.filters.at(1);
    o.defaultSuffix = QStringLiteral("ini");
    o.startFolder = startFolder;
    // No checks: saving over a file merges into it, and loading a missing file does nothing.
    o.confirmOverwrite = false;
    o.mustExist = false;
    return o;
}

void ShowSettings(TTrelvaniMainform& w, const common::RunSettings& s) {
    w.Quelle->setText(FromUtf8(s.Quelle));
    w.Ziel->setText(FromUtf8(s.Ziel));
    w.Filter->setText(FromUtf8(s.Filter));
    w.Optionen->setItemIndex(s.Option);
    w.Verifity->setChecked(s.Pruefen);
    w.Ausschluss->setChecked(s.Ausschluss);
    w.setVersions(s.Versionen, s.VersionenTage);
}

} // namespace

platform::NewFileAccess TTrelvaniMainform::accessFor(const QString& fileName) const {
    // The state file is the user's alone; a file beside the program or one the user chose is not.
    return fileName == paths_.stateFileName ? platform::NewFileAccess::Private
                                            : platform::NewFileAccess::Shared;
}

bool TTrelvaniMainform::WriteConfig(const QString& fileName) {
    common::IniFile ini;
    std::error_code ec;
    if (fileName.isEmpty() || !ini.Load(Utf8(fileName), ec))
        return false;
    common::RunSettings s;
    s.Quelle = Utf8(Quelle->text());
    s.Ziel = Utf8(Ziel->text());
    s.Filter = Utf8(Filter->text());
    s.Option = Optionen->ItemIndex();
    s.Pruefen = Verifity->isChecked();
    s.Ausschluss = Ausschluss->isChecked();
    s.Versionen = keepVersions_;
    s.VersionenTage = versionDays_;
    common::WriteRunSettings(ini, s);
    return ini.Save(Utf8(fileName), ec, accessFor(fileName));
}

bool TTrelvaniMainform::ReadConfig(const QString& fileName) {
    std::error_code ec;
    auto ini = common::LoadConfigFile(Utf8(fileName), ec);
    return ini && applyConfig(*ini, fileName);
}

bool TTrelvaniMainform::applyConfig(const common::IniFile& ini, const QString& fileName) {
    ShowSettings(*this, common::ReadRunSettings(ini, Utf8(paths_.documentsFolder)));
    // Writing back normalises the file; it fails where the file cannot be written.
    std::error_code ec;
    return ini.Save(Utf8(fileName), ec, accessFor(fileName));
}

void TTrelvaniMainform::FormCreate() {
    // The same choice as trelvani-cli's, which never writes.
    const auto start = common::ReadStartConfig(Utf8(paths_.defaultConfigFile), Utf8(paths_.stateFileName));
    if (!start)
        return;
    if (start->writeBack)
        applyConfig(start->ini, FromUtf8(start->fileName));
    else // a file beside the program that is not the user's to write: read, never touched
        ShowSettings(*this, common::ReadRunSettings(start->ini, Utf8(paths_.documentsFolder)));
}

void TTrelvaniMainform::FormClose() {
    // Only where the place beside the program is the user's; a system folder would keep the file
    // after the program is gone.
    if (!common::MayWriteBesideProgram(Utf8(paths_.defaultConfigFile)) ||
        !WriteConfig(paths_.defaultConfigFile))
        WriteConfig(paths_.stateFileName);
}

void TTrelvaniMainform::closeEvent(QCloseEvent* event) {
    if (runInProgress_) {
        // The run is on the stack below this event: it stops first, then the window closes.
        engine_->CancelRequested = true;
        closeAfterRun_ = true;
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

bool TTrelvaniMainform::driveAvailable(const QString& path) const {
    return engine_->DriveAvailable(Utf8(path));
}

void TTrelvaniMainform::ConfigSave() {
    if (refuseWhileRunning())
        return;
    if (driveAvailable(Ziel->text()))
        saveDialogFolder_ = Ziel->text();
    const auto options = ConfigDialogOptions(QStringLiteral("Konfiguration speichern"),
                                             QStringLiteral("Speichern"), saveDialogFolder_);
    if (const auto file = services_.fileDialogs.saveFile(this, options); file && WriteConfig(*file))
        currentConfigFile_ = *file;
}

void TTrelvaniMainform::EinstellungenClick() {
    if (settingsDialog_) {
        settingsDialog_->raise();
        settingsDialog_->activateWindow();
        return;
    }
    auto* dialog = new SettingsDialog(keepVersions_, versionDays_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // What it says counts for the next run and goes into the run configuration with the rest.
    connect(dialog, &QDialog::accepted, this,
            [this, dialog] { setVersions(dialog->keepVersions(), dialog->versionDays()); });
    settingsDialog_ = dialog;
    dialog->open();
}

void TTrelvaniMainform::ConfigloadClick() {
    if (refuseWhileRunning())
        return;
    if (driveAvailable(Ziel->text()))
        openDialogFolder_ = Ziel->text();
    const auto options = ConfigDialogOptions(QStringLiteral("Konfiguration öffnen"), QStringLiteral("Öffnen"),
                                             openDialogFolder_);
    const auto file = services_.fileDialogs.openFile(this, options);
    if (!file)
        return;
    std::error_code ec;
    if (const auto ini = common::LoadConfigFile(Utf8(*file), ec)) {
        if (applyConfig(*ini, *file))
            currentConfigFile_ = *file;
    } else if (ec.category() == common::IniFileCategory())
        services_.prompt.error(QStringLiteral("Die Datei %1 ist keine Konfigurationsdatei.").arg(*file));
}

} // namespace trelvani::app
