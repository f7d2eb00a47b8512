// "Dateien zurückholen…": the recover window over the backup of the source folder on the medium.
#include "app/TrelvaniMain.h"

#include "app/RecoverWindow.h"
#include "app/ScopedFlag.h"
#include "engine/BackupPlace.h"
#include "engine/Recover.h"
#include "engine/RunOutcome.h"
#include "gui/FolderField.h"
#include "gui/Prompt.h"
#include "gui/Utf8Text.h"

#include <QCheckBox>
#include <QFileInfo>

namespace trelvani::app {

void TTrelvaniMainform::DateienzurueckholenClick() {
    if (refuseWhileRunning())
        return;
    if (recoverWindow_) {
        recoverWindow_->raise();
        recoverWindow_->activateWindow();
        return;
    }
    engine::RecoverRequest asked;
    asked.quelle = gui::Utf8(Quelle->text());
    asked.ziel = gui::Utf8(Ziel->text());
    const engine::BackupPlace place = engine::BackupPlaceOf(*engine_->Drives, asked.quelle, asked.ziel);
    if (const std::string refusal = engine::RecoverRefusal(place, asked); !refusal.empty()) {
        services_.prompt.error(QString::fromStdString(refusal));
        return;
    }
    // The backup is on the medium: a network drive is connected first, as before a run, and meanwhile
    // no other command starts.
    if (autoConnectDrive_) {
        ScopedFlag connecting(runInProgress_);
        autoConnectDrive_();
    }
    if (closeAfterRun_ || exitAfterRun_) {
        leaveIfAsked();
        return;
    }
    if (!driveAvailable(Ziel->text())) {
        services_.prompt.error(QString::fromUtf8(engine::DriveMissingSentence));
        return;
    }
    const QString backup = QString::fromStdString(place.backupRoot);
    if (!QFileInfo(backup).isDir()) {
        services_.prompt.error(QStringLiteral("In %1 liegt keine Sicherung von %2 (gesucht in %3).")
                                   .arg(Ziel->text(), Quelle->text(), backup));
        return;
    }
    RecoverRuns runs;
    runs.run = [this](const engine::RecoverRequest& request, const engine::RunCallbacks& callbacks,
                      const std::function<void(const engine::RunOutcome&)>& shown) {
        return RunRecover(request, callbacks, shown);
    };
    runs.tellOutcome = [this](const engine::RunOutcome& outcome) { tellOutcome(outcome); };
    runs.cancel = [this] { AbbrechenClick(); };
    auto* window = new RecoverWindow(services_, std::move(runs), place, Verifity->isChecked(), this);
    // Over the main window: while it is open, no other command runs beside it.
    window->setWindowModality(Qt::ApplicationModal);
    recoverWindow_ = window;
    window->show();
}

} // namespace trelvani::app
