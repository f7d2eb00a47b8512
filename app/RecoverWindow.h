#pragma once

#include "engine/BackupPlace.h"
#include "engine/Recover.h"
#include "engine/RunOutcome.h"
#include "gui/Services.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTreeView;

namespace trelvani::gui {
class FolderField;
}

namespace trelvani::app {

class BackupTreeModel;
class RunProgressPanel;

// What the recover window needs of the main window: its runs, so that a recover is one of them (refused
// while another goes on, the network drive connected first, cancelled by a close), and its result box.
struct RecoverRuns {
    // Runs the request with these status texts and progress; shown gets the outcome while the program
    // goes on (not once it is closing). False when the run was refused before it began.
    std::function<bool(const engine::RecoverRequest& request, const engine::RunCallbacks& callbacks,
                       const std::function<void(const engine::RunOutcome&)>& shown)>
        run;
    std::function<void(const engine::RunOutcome&)> tellOutcome;
    std::function<void()> cancel;
};

// "Dateien zurückholen": the backup of the source folder on the medium as a tree, with the size, time
// and state of each entry at its original place, and below each file the versions copies kept of it;
// ticked files, folders and versions go back there, or into another folder, after a preview of what
// would be written.
class RecoverWindow : public QDialog {
    Q_OBJECT
public:
    RecoverWindow(gui::Services services, RecoverRuns runs, engine::BackupPlace place, bool verify,
                  QWidget* parent = nullptr);
    ~RecoverWindow() override;

    // Controls, by the names tests find them by.
    QLabel* SicherungText;
    QTreeView* Sicherung;
    QLabel* Stand;
    QRadioButton* UrspruenglicherOrt;
    QRadioButton* AndererOrdner;
    gui::FolderField* Zielordner;
    QCheckBox* NeuereUeberschreiben;
    QCheckBox* Verifizieren;
    RunProgressPanel* Fortschritt;
    QPushButton* Zurueckholen;
    QPushButton* Abbrechen;
    QPushButton* Schliessen;

    BackupTreeModel& model() const { return *model_; }
    bool running() const { return running_; }

public slots:
    void ZurueckholenClick();
    // While a run goes on, a close cancels it and happens once it has returned.
    void reject() override;

private:
    void showStand();
    void setRunning(bool running);
    engine::RecoverRequest request() const;
    // The preview's question: how much would be written where; true when the user wants it written.
    bool askAfterPreview(const engine::RecoverRequest& request, const engine::RunOutcome& preview);
    engine::RunCallbacks callbacks();

    gui::Services services_;
    RecoverRuns runs_;
    engine::BackupPlace place_;
    BackupTreeModel* model_;
    bool running_ = false;
    bool closeAfterRun_ = false;
};

} // namespace trelvani::app
