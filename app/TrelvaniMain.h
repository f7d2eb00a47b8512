#pragma once

#include "engine/BackupRoutinen.h"
#include "engine/Recover.h"
#include "engine/Run.h"
#include "engine/RunOutcome.h"
#include "gui/Services.h"
#include "platform/WholeFile.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QTimer;

namespace trelvani::common {
class IniFile;
}

namespace trelvani::gui {
class FolderField;
class RadioGroup;
class WrapButton;
} // namespace trelvani::gui

namespace trelvani::app {

class RunProgressPanel;

// Where the run configuration lives, fixed at start.
struct AppPaths {
    QString defaultConfigFile; // beside the program: its file name with ".ini"
    QString stateFileName;     // the per-user state file, the fallback
    QString documentsFolder;   // the source folder when a configuration names none
    QString runRecordFolder{}; // where runs keep their destination locks (empty: none)
    QString scheduleFolder{};  // where the ends of scheduled runs are kept (empty: no schedules)
    QString cliProgram{};      // the trelvani-cli that schedules start
};

// The main window: two folder fields, the overwrite policy, the filter and the run commands.
// Controls keep the names users of the form know them by (objectName is the same).
class TTrelvaniMainform : public QMainWindow {
    Q_OBJECT
public:
    TTrelvaniMainform(gui::Services services, AppPaths paths, QWidget* parent = nullptr);
    ~TTrelvaniMainform() override;

    // The engine's progress display: the text becomes the caption, the window repaints at once
    // and pending events run (this is where a cancel click gets through during a run).
    void ShowStatus(const QString& text);

    // Called by Exit before the window closes; the network drive dialog plugs in here.
    void setAutoDisconnectDrive(std::function<void()> disconnect) {
        autoDisconnectDrive_ = std::move(disconnect);
    }

    // Called by the run commands before a run; the network drive dialog plugs in here.
    void setAutoConnectDrive(std::function<void()> connect) { autoConnectDrive_ = std::move(connect); }
    // For a copy's destination: what makes the route through which its copies speak to the share
    // themselves, on the run's thread; empty for a destination that is no share of the program's.
    using ShareOpener = std::function<std::shared_ptr<const platform::ShareRoute>()>;
    void setShareOpener(std::function<ShareOpener(const std::string& destination)> opener) {
        shareOpener_ = std::move(opener);
    }

    // The network drive dialog that Netzwerklaufwerk1Click shows; it lives as long as the window.
    void setNetworkDriveDialog(QWidget* dialog) { networkDriveDialog_ = dialog; }

    bool cancelRequested() const { return engine_->CancelRequested; }
    bool runInProgress() const { return runInProgress_; }
    // The run object of the last run (its settings, table and report), or of the one going on.
    const engine::BackupRoutinen& engineState() const { return *engine_; }
    // The last run that started, as the engine told it.
    const engine::RunResult& lastRun() const { return lastRun_; }

    // Whether a copy keeps the files it replaces on the medium, and for how many days (the run
    // configuration's keys of its own).
    void setVersions(bool keep, int days) {
        keepVersions_ = keep;
        versionDays_ = days;
    }
    bool keepVersions() const { return keepVersions_; }
    int versionDays() const { return versionDays_; }
    // Files copied (or found different) and files considered by the last run that started.
    std::int32_t copiedCount() const { return Kopiert; }
    std::int32_t totalCount() const { return Total; }

    // Refuses a command that must not run while a run is in progress, saying so in the caption.
    bool refuseWhileRunning();

    // The run configuration: the six settings into or out of a file's section "Konfiguration".
    // Both fail silently with false; a read whose write-back fails has applied the settings already.
    // A file that is no INI file is neither applied nor written.
    bool WriteConfig(const QString& fileName);
    bool ReadConfig(const QString& fileName);

    // Controls, in declaration order.
    gui::FolderField* Quelle;
    gui::FolderField* Ziel;
    gui::RadioGroup* Optionen;
    QLabel* Label1;
    QLabel* Label2;
    QCheckBox* Verifity;
    QLineEdit* Filter;
    gui::WrapButton* Abbrechen;
    QCheckBox* Ausschluss;
    QMenuBar* MainMenu1;
    // Below the controls while a copy pass lasts.
    RunProgressPanel* FortschrittPanel;
    QList<QIcon> ImageList1;

    // Menu titles and items.
    QMenu* Datei1;
    QAction* KonfigurationLaden1;
    QAction* KonfigurationSpeichern1;
    QAction* N2;
    QAction* Netzwerklaufwerk1;
    QAction* N3;
    QAction* Beenden1;
    QMenu* Action1;
    QAction* Filterprfen1;
    QAction* estohneKopieren1;
    QAction* KopierenvonQuellenachZiel1;
    QAction* RestaurierenvonZielaufQuelle1;
    QAction* N1;
    QAction* estKopierenabbrechen1;
    QMenu* Info1;
    QAction* Hilfe1;
    QAction* Info2;
    QAction* Spenden1;
    QMenu* Extras1;
    QAction* Dateienzurueckholen1;
    QAction* Einstellungen1;
    QAction* Zeitplan1;

    // The end of a run as the user sees it: why it did not start, the report's fate, the result.
    void tellOutcome(const engine::RunOutcome& outcome);
    // A recover that the recover window asks for, as one of this window's runs: refused while another
    // goes on, the network drive connected first, cancelled by a close or Exit. The status texts and
    // progress go to callbacks; shown gets the outcome while the window goes on. False when refused.
    bool RunRecover(const engine::RecoverRequest& request, const engine::RunCallbacks& callbacks,
                    const std::function<void(const engine::RunOutcome&)>& shown);
    // The recover window while it is open.
    QWidget* recoverWindow() const { return recoverWindow_; }

public slots:
    void CheckClick();
    // A request to end the program (SIGTERM, SIGINT, a logout): a run going on is cancelled and its
    // report written, then the window closes.
    void TerminationRequested();
    // From now on the system's requests to end the program (SIGTERM, SIGINT) reach
    // TerminationRequested through the event loop instead of ending the process at once.
    void EndOnTerminationRequests();
    void KopierenClick();
    void RestaurierenClick();
    void AbbrechenClick();
    void AusgabeFilter();
    void Hilfe1Click();
    void InfoClick();
    void Spenden1Click();
    void SchliessenClick();
    void ConfigSave();
    void ConfigloadClick();
    void Netzwerklaufwerk1Click();
    void DateienzurueckholenClick();
    // "Einstellungen…": whether copies keep the files they replace as versions, and how long.
    void EinstellungenClick();
    // "Zeitplan…": when the system runs the saved configuration's copy by itself.
    void ZeitplanClick();
    // Tells once of each scheduled run that failed since it was last told; at the window's first show.
    void TellFailedSchedules();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void createMenu();
    void placeWindow();
    void giveMenuShortcutsPrecedence();
    void FormCreate();
    void FormClose();
    // Puts a loaded configuration into the controls and writes it back normalised.
    bool applyConfig(const common::IniFile& ini, const QString& fileName);
    platform::NewFileAccess accessFor(const QString& fileName) const;
    bool driveAvailable(const QString& path) const;

    enum class RunKind { Test, Copy, Restore };
    void runCommand(RunKind kind);
    // Runs, writes the report and words the end; the window's destination stays held until EndRun.
    engine::RunOutcome RunBackup(const QString& source, const QString& dest, const QString& filter, bool test,
                                 bool keepVersions = false);
    void leaveIfAsked();
    // The callbacks of a run of this window, status and progress aside.
    engine::RunCallbacks runCallbacks();
    void showProgressPanel(bool shown);

    gui::Services services_;
    AppPaths paths_;
    // The run object of the one run there can be at a time (a new one for each run); a run given up
    // keeps its own, co-owned by its thread.
    std::shared_ptr<engine::BackupRoutinen> engine_;
    engine::RunResult lastRun_;
    bool keepVersions_ = true;
    int versionDays_ = 30;
    // The folder each configuration dialog opens in; kept until a command sets another.
    QString saveDialogFolder_;
    QString openDialogFolder_;
    std::function<void()> autoConnectDrive_;
    std::function<ShareOpener(const std::string& destination)> shareOpener_;
    std::function<void()> autoDisconnectDrive_;
    QWidget* networkDriveDialog_ = nullptr;
    QPointer<QWidget> recoverWindow_;
    std::int32_t Kopiert = 0;
    std::int32_t Total = 0;
    bool runInProgress_ = false;
    QPointer<QWidget> settingsDialog_;
    QPointer<QWidget> scheduleDialog_;
    // The configuration file last saved or loaded: what a schedule runs.
    QString currentConfigFile_;
    bool shownOnce_ = false;
    // A close or Exit that came during a run: done once the run has returned.
    bool closeAfterRun_ = false;
    bool exitAfterRun_ = false;
    bool terminating_ = false;
    // While the program ends: answers every box that opens as No or Cancel.
    QTimer* terminationSweep_ = nullptr;
    static void CloseOpenBoxes();
};

} // namespace trelvani::app
