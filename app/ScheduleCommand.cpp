// The main window's schedules: the dialog for the saved configuration, and the notice of a scheduled run
// that failed.
#include "app/ScheduleDialog.h"
#include "app/TrelvaniMain.h"

#include "common/ScheduleRecords.h"
#include "gui/Opener.h"
#include "gui/Prompt.h"
#include "gui/Utf8Text.h"
#include "platform/FileStatus.h"

#include <QFileInfo>
#include <QShowEvent>
#include <QTimer>

namespace trelvani::app {

void TTrelvaniMainform::ZeitplanClick() {
    if (scheduleDialog_) {
        scheduleDialog_->raise();
        scheduleDialog_->activateWindow();
        return;
    }
    if (paths_.scheduleFolder.isEmpty()) {
        services_.prompt.error(QStringLiteral("Ohne Einstellungsordner gibt es keine Zeitpläne."));
        return;
    }
    if (currentConfigFile_.isEmpty()) {
        // A schedule runs a file: the settings on screen need one first.
        if (!services_.prompt.confirmation(
                QStringLiteral("Ein Zeitplan sichert eine gespeicherte Konfiguration; die aktuelle ist "
                               "noch nicht unter einem Namen gespeichert.\n\nJetzt speichern?")))
            return;
        ConfigSave();
        if (currentConfigFile_.isEmpty())
            return;
    }
    const QFileInfo file(currentConfigFile_);
    ScheduleTarget target{file.completeBaseName(), file.absoluteFilePath(), paths_.cliProgram,
                          paths_.scheduleFolder};
    if (const std::string problem = platform::ScheduleNameProblem(gui::Utf8(target.name)); !problem.empty()) {
        services_.prompt.error(QStringLiteral("Die Konfiguration „%1“ kann keinen Zeitplan bekommen: %2\n\n"
                                              "Speichern Sie sie unter einem anderen Namen.")
                                   .arg(target.name, QString::fromStdString(problem)));
        return;
    }
    const QString configFile = target.configFile;
    // What the schedule runs is what the window shows now.
    auto* dialog = new ScheduleDialog(
        std::move(target), services_.prompt,
        [this, configFile] {
            if (WriteConfig(configFile))
                return true;
            services_.prompt.error(
                QStringLiteral("Die Konfiguration kann nicht nach %1 geschrieben werden.").arg(configFile));
            return false;
        },
        this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    scheduleDialog_ = dialog;
    dialog->open();
}

void TTrelvaniMainform::TellFailedSchedules() {
    const std::string folder = gui::Utf8(paths_.scheduleFolder);
    if (folder.empty())
        return;
    for (const common::ScheduleRecord& record : common::ReadScheduleRecords(folder)) {
        if (record.name.empty() || !record.lastRun || !record.lastRun->failedRun() || record.lastRun->told)
            continue;
        // Told once: marked before the box, so a second window started meanwhile does not tell it again.
        common::MarkRunEndTold(folder, record.configFile);
        const QString text = QString::fromStdString(common::FailedScheduleSentence(record));
        const std::string& report = record.lastRun->reportFile;
        const auto status = report.empty() ? std::nullopt : platform::StatusOf(report);
        if (status && !status->isDirectory) {
            if (services_.prompt.warningYesNo(text + QStringLiteral("\n\nDen Bericht öffnen?")))
                gui::OpenOrSay(services_.opener, services_.prompt,
                               QUrl::fromLocalFile(QString::fromStdString(report)));
        } else {
            services_.prompt.error(text);
        }
    }
}

void TTrelvaniMainform::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    // After the window is on screen, so the notice has it as its parent.
    QTimer::singleShot(0, this, &TTrelvaniMainform::TellFailedSchedules);
}

} // namespace trelvani::app
