/*
 * Starts the window program: it settles the per-user paths, installs the fatal-signal report,
 * builds the application object and the two windows, then hands control to the event loop. The
 * main window knows the network drive dialog only through a widget pointer and callbacks, which
 * are connected here before it is shown. Everything is a local of main, so declaration order
 * decides which objects outlive which.
 */
#include "app/CrashDialog.h"
#include "app/CrashReporter.h"
#include "app/TrelvaniApplication.h"
#include "app/TrelvaniMain.h"
#include "common/ScheduleRecords.h"
#include "common/StateFolder.h"
#include "common/WebAddresses.h"
#include "gui/FileDialogs.h"
#include "gui/Opener.h"
#include "gui/Prompt.h"
#include "gui/QtTexts.h"
#include "netdrive/AutoConnect.h"
#include "netdrive/SambaConnectDeutsch.h"
#include "netdrive/ShareOpener.h"
#include "platform/Drives.h"
#include "platform/FatalSignals.h"
#include "platform/ProgramFile.h"

int main(int argc, char** argv) {
    using namespace trelvani;
    // The per-user places are fixed before any window exists.
    const auto& locations = common::InitStateLocations();
    const QString bugReport = QString::fromStdString(locations.StateFolder) + QStringLiteral("bugreport.txt");
    // Installed before the application object, so a fatal signal during Qt's own start-up is
    // covered too. It shares its file and size limit with the crash reporter below.
    platform::InstallFatalSignalReport(bugReport.toStdString(), app::CrashReporter::MaxFileSize);

    app::TrelvaniApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(TRELVANI_VERSION));
    gui::UseGermanQtTexts();

    gui::MessageBoxPrompt prompt;
    gui::DesktopOpener opener;
    gui::SystemFileDialogs fileDialogs;
    // The callback holds opener by reference, so opener must stay declared before the reporter.
    app::CrashReporter reporter(bugReport, [&opener](const QString& report) {
        return app::CrashDialog::Ask(report, QString::fromUtf8(common::web::SupportMail), opener);
    });
    application.setCrashReporter(&reporter);

    // Filled by position: the order must match the fields of AppPaths, as swapped strings would
    // still compile.
    const app::AppPaths paths{
        QString::fromStdString(common::WithIniExtension(platform::ProgramFilePath())),
        QString::fromStdString(locations.StateFileName),
        QString::fromStdString(locations.DocumentsFolder),
        QString::fromStdString(common::RunRecordFolder(locations)),
        QString::fromStdString(common::ScheduleRecordFolder(locations)),
        QString::fromStdString(common::CliProgramBeside(platform::ProgramFilePath())),
    };
    app::TTrelvaniMainform TrelvaniMainform({prompt, opener, fileDialogs}, paths);
    // The network drive dialog: created hidden right after the main window, alive as long as it.
    netdrive::TSambaForm SambaForm({prompt, opener, fileDialogs},
                                   {QString::fromStdString(locations.StateFileName),
                                    QString::fromStdString(platform::DefaultNetworkDrivesFolder())},
                                   &TrelvaniMainform);
    // The dialog is a local with a Qt parent: declared after the main window, it is destroyed
    // first and leaves the parent's child list, so it is not deleted twice.
    TrelvaniMainform.setNetworkDriveDialog(&SambaForm);
    SambaForm.setRefuse([&] { return TrelvaniMainform.refuseWhileRunning(); });
    TrelvaniMainform.setAutoConnectDrive([&] { netdrive::AutoConnectDrive(SambaForm, prompt); });
    // Yields a function, not a route: the run calls it later on its own thread.
    TrelvaniMainform.setShareOpener(
        [&](const std::string& destination) { return netdrive::ShareOpener(SambaForm, destination); });
    TrelvaniMainform.setAutoDisconnectDrive([&] { netdrive::AutoDisconnectDrive(SambaForm, prompt); });
    // A logout or kill ends a run in order, as a cancel does, with its report.
    TrelvaniMainform.EndOnTerminationRequests();
    TrelvaniMainform.show();
    return QApplication::exec();
}
