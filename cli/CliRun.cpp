#include "cli/CliRun.h"

#include "cli/CliParts.h"
#include "common/StateFolder.h"
#include "engine/BackupRoutinen.h"
#include "engine/Checksum.h"
#include "engine/Run.h"
#include "engine/RunOutcome.h"
#include "platform/FileStatus.h"
#include "platform/KnownFolders.h"
#include "platform/NetworkDrive.h"
#include "platform/Paths.h"
#include "platform/ProgramFile.h"
#include "platform/Reasons.h"

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <ostream>

namespace trelvani::cli {

namespace {

// The folders where the share shows that a destination may name: where it is mounted, and the folder
// above the destination that leads there through a link (a drive letter's folder).
std::vector<std::string> ShareFolders(const std::string& mount, const std::string& destination) {
    std::vector<std::string> folders{mount};
    std::string folder = destination;
    while (!folder.empty()) {
        if (platform::ResolvedPath(folder) == mount) {
            if (folder != mount)
                folders.push_back(folder);
            break;
        }
        const std::size_t separator = folder.find_last_of(platform::PathSeparator);
        if (separator == std::string::npos || separator == 0)
            break;
        folder.resize(separator);
    }
    return folders;
}

// The route to the share of --share for the copies into dest, its password from the first line of
// standard input (never an argument or the environment). Where there is none, the copies go through the
// share's folder, as for any other folder, and standard error says why.
std::shared_ptr<const platform::ShareRoute> OpenShare(const Invocation& inv, const std::string& dest,
                                                      std::ostream& err) {
    struct Secret {
        std::string text;
        ~Secret() { std::fill(text.begin(), text.end(), '\0'); }
    } password;
    std::getline(std::cin, password.text);
    if (!password.text.empty() && password.text.back() == '\r')
        password.text.pop_back();
    const std::string mount = platform::ShareMountFolder(*inv.share);
    std::string why = "sie ist hier nicht eingehängt";
    std::shared_ptr<const platform::ShareRoute> route;
    if (!mount.empty())
        route = platform::OpenShareRoute(*inv.share, *inv.shareUser, password.text, ShareFolders(mount, dest),
                                         std::chrono::seconds(30), &why);
    if (!route)
        err << "trelvani-cli: die Freigabe wird über ihren Ordner beschrieben: " << why << '\n';
    return route;
}

// Why a run failed, in a sentence for the user; empty for one that did not.
std::string FailureReason(const engine::RunOutcome& outcome) {
    if (!outcome.started())
        return outcome.refusal;
    if (!outcome.reportWritten())
        return "Bericht nicht geschrieben: " + outcome.reportFile + ": " + outcome.reportReason;
    if (outcome.result.cancelled)
        return "Die Sicherung wurde abgebrochen.";
    std::string failure = outcome.failureSentence;
    if (constexpr std::string_view heed = "Achtung: "; failure.rfind(heed, 0) == 0)
        failure.erase(0, heed.size());
    return failure;
}

} // namespace

common::StateLocations WindowLocations() {
    const std::string program = platform::ProgramFilePath();
    const std::string folder = program.substr(0, program.find_last_of(platform::PathSeparator) + 1);
    return common::FormStateLocations(platform::SpecialFolder(platform::SpecialFolderId::ApplicationData),
                                      platform::SpecialFolder(platform::SpecialFolderId::Documents),
                                      folder + WindowProgramName);
}

std::string RunRecordFolder() {
    return common::RunRecordFolder(WindowLocations());
}

int ExitStatusOf(const engine::RunOutcome& outcome) {
    switch (outcome.start) {
    case engine::RunStart::DestinationBusy:
        return ExitDestinationBusy;
    case engine::RunStart::DriveMissing:
        return ExitDriveMissing;
    case engine::RunStart::Started:
        break;
    }
    if (!outcome.reportWritten())
        return ExitReportNotWritten;
    if (outcome.result.cancelled)
        return ExitCancelled;
    return outcome.result.failed > 0 ? ExitReportHasErrors : ExitDone;
}

int RunBackupCommand(const Invocation& inv, const std::shared_ptr<engine::BackupRoutinen>& run,
                     std::ostream& out, std::ostream& err) {
    std::string why;
    const auto settings = SettingsOf(inv, err, &why);
    if (!settings) {
        RecordCopyEnd(inv, ExitUsage, why, nullptr, err);
        return ExitUsage;
    }
    const std::string quelle = Absolute(settings->Quelle);
    const std::string ziel = Absolute(settings->Ziel);
    const bool restore = inv.command == Command::Restore;
    const std::string& source = restore ? ziel : quelle;
    const std::string& dest = restore ? quelle : ziel;

    const auto sourceStatus = platform::StatusOf(source);
    if (!sourceStatus || !sourceStatus->isDirectory) {
        const std::string reason = "Quellordner nicht gefunden: " + (source.empty() ? "(leer)" : source);
        err << "trelvani-cli: " << reason << '\n';
        RecordCopyEnd(inv, ExitUsage, reason, nullptr, err);
        return ExitUsage;
    }

    if (inv.share && inv.command != Command::Test)
        run->Share = OpenShare(inv, dest, err);

    engine::RunRequest request;
    request.source = source;
    request.destination = dest;
    request.filter = settings->Filter;
    request.exclusion = settings->Ausschluss;
    request.verify = settings->Pruefen;
    request.overwrite = engine::OverwritePolicyOf(settings->Option);
    request.testOnly = inv.command == Command::Test;
    // Only a copy onto the medium keeps what it replaces: the restore writes into the source folder.
    request.keepVersions = settings->Versionen && inv.command == Command::Copy;
    request.versionDays = settings->VersionenTage;

    RunDisplay display(err, inv.quiet);
    const engine::RunResult result = engine::Run(run, request, display.callbacks());
    display.finish();
    // The report goes into the destination field's folder, also for a restore.
    const engine::RunOutcome outcome = engine::ConcludeRun(run, request, result, ziel);
    RecordCopyEnd(inv, ExitStatusOf(outcome), FailureReason(outcome), &outcome, err);
    return FinishRun(outcome, *run, out, err);
}

int ChecksumCommand(const Invocation& inv, std::ostream& out, std::ostream& err) {
    int result = ExitDone;
    for (const std::string& file : inv.files) {
        try {
            const std::uint32_t sum = engine::FileChecksum(file);
            out << std::hex << std::setw(8) << std::setfill('0') << sum << std::dec << ' ' << file << '\n';
        } catch (const std::system_error& e) {
            err << "trelvani-cli: " << file << ": " << platform::ReasonText(e.code()) << '\n';
            result = ExitFileUnreadable;
        }
    }
    return result;
}

} // namespace trelvani::cli
