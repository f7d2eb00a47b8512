#include "cli/CliRun.h"

#include "common/ConfigFile.h"
#include "common/RunSettings.h"
#include "common/StateFolder.h"
#include "engine/BackupRoutinen.h"
#include "engine/Checksum.h"
#include "engine/Run.h"
#include "engine/RunOutcome.h"
#include "platform/AbsolutePath.h"
#include "platform/FileStatus.h"
#include "platform/Interrupts.h"
#include "platform/KnownFolders.h"
#include "platform/NetworkDrive.h"
#include "platform/Paths.h"
#include "platform/ProgramFile.h"
#include "platform/Reasons.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <ostream>

namespace trelvani::cli {

namespace {

constexpr const char* WindowProgramName = "trelvani";

using common::RunSettings;

// The settings as the window program would start with them, from the same file, else the defaults.
// Nothing is written back here.
RunSettings WindowStartSettings() {
    const std::string documents = platform::SpecialFolder(platform::SpecialFolderId::Documents);
    const std::string program = platform::ProgramFilePath();
    const std::string folder = program.substr(0, program.find_last_of(platform::PathSeparator) + 1);
    const auto locations =
        common::FormStateLocations(platform::SpecialFolder(platform::SpecialFolderId::ApplicationData),
                                   documents, folder + WindowProgramName);
    if (const auto start = common::ReadStartConfig(common::WithIniExtension(folder + WindowProgramName),
                                                   locations.StateFileName))
        return common::ReadRunSettings(start->ini, documents);
    return RunSettings{}; // the form's own values: nothing was read
}

// Paths typed on a command line or in a file are taken from the working folder, so the destination
// mirrors the source's whole path.
std::string Absolute(const std::string& path) {
    if (path.empty())
        return path;
    std::error_code ec;
    return platform::AbsolutePath(path, ec);
}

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

// The end of a path, at most about max bytes, cut at a character and marked with "…"; control
// characters and broken UTF-8 escaped as the report does, so a name cannot steer the terminal.
std::string ShortenedPath(const std::string& name, std::size_t max) {
    const std::string path = engine::EscapeReportText(name);
    if (path.size() <= max)
        return path;
    std::size_t from = path.size() - max;
    while (from < path.size() && (static_cast<unsigned char>(path[from]) & 0xC0) == 0x80)
        ++from;
    return "…" + path.substr(from);
}

class StatusLine {
public:
    StatusLine(std::ostream& err, bool quiet)
        : err_(err)
        , quiet_(quiet)
        , terminal_(platform::StandardErrorIsTerminal()) {}
    ~StatusLine() { finish(); }
    void show(const std::string& text) {
        if (quiet_)
            return;
        if (terminal_) {
            err_ << '\r' << text << "\x1b[K" << std::flush;
            open_ = true;
        } else {
            err_ << text << '\n' << std::flush;
        }
    }
    void finish() {
        if (open_)
            err_ << '\n' << std::flush;
        open_ = false;
    }

private:
    std::ostream& err_;
    bool quiet_;
    bool terminal_;
    bool open_ = false;
};

} // namespace

std::string RunRecordFolder() {
    const std::string program = platform::ProgramFilePath();
    const std::string folder = program.substr(0, program.find_last_of(platform::PathSeparator) + 1);
    const auto locations = common::FormStateLocations(
        platform::SpecialFolder(platform::SpecialFolderId::ApplicationData),
        platform::SpecialFolder(platform::SpecialFolderId::Documents), folder + WindowProgramName);
    return common::RunRecordFolder(locations);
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
    RunSettings settings;
    if (inv.configFile) {
        std::error_code ec;
        const auto ini = common::LoadConfigFile(*inv.configFile, ec);
        if (!ini) {
            err << "trelvani-cli: Konfigurationsdatei nicht lesbar: " << *inv.configFile << ": "
                << platform::ReasonText(ec) << '\n';
            return ExitUsage;
        }
        settings =
            common::ReadRunSettings(*ini, platform::SpecialFolder(platform::SpecialFolderId::Documents));
    } else {
        settings = WindowStartSettings();
    }
    if (inv.source)
        settings.Quelle = *inv.source;
    if (inv.dest)
        settings.Ziel = *inv.dest;
    if (inv.filter)
        settings.Filter = *inv.filter;
    if (inv.mode)
        settings.Option = *inv.mode;
    if (inv.verify)
        settings.Pruefen = *inv.verify;
    if (inv.exclude)
        settings.Ausschluss = *inv.exclude;

    const std::string quelle = Absolute(settings.Quelle);
    const std::string ziel = Absolute(settings.Ziel);
    const bool restore = inv.command == Command::Restore;
    const std::string& source = restore ? ziel : quelle;
    const std::string& dest = restore ? quelle : ziel;

    const auto sourceStatus = platform::StatusOf(source);
    if (!sourceStatus || !sourceStatus->isDirectory) {
        err << "trelvani-cli: Quellordner nicht gefunden: " << (source.empty() ? "(leer)" : source) << '\n';
        return ExitUsage;
    }

    if (inv.share && inv.command != Command::Test)
        run->Share = OpenShare(inv, dest, err);

    engine::RunRequest request;
    request.source = source;
    request.destination = dest;
    request.filter = settings.Filter;
    request.exclusion = settings.Ausschluss;
    request.verify = settings.Pruefen;
    request.overwrite = engine::OverwritePolicyOf(settings.Option);
    request.testOnly = inv.command == Command::Test;

    StatusLine status(err, inv.quiet);
    engine::RunCallbacks callbacks;
    if (!inv.quiet)
        callbacks.status = [&status](const std::string& text) { status.show(text); };
    // On a terminal the line shows the copy pass's bytes, the file and the time left as it goes.
    engine::ProgressReading reading;
    const auto start = std::chrono::steady_clock::now();
    if (!inv.quiet && platform::StandardErrorIsTerminal())
        callbacks.progress = [&](const engine::PassProgress& progress) {
            if (!progress.copying)
                return;
            reading.take(progress,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            status.show(reading.text() + " – " + ShortenedPath(progress.currentFile, 40));
        };
    // A copy that will not fit goes on and writes what fits: a partial backup beats none, and the
    // files that find no room are error lines (exit status 1).
    callbacks.noRoom = [&](std::int64_t needed, std::uint64_t free) {
        status.finish();
        err << "trelvani-cli: " << engine::NoRoomSentence(needed, free) << " Es wird kopiert, was passt.\n";
        return true;
    };
    const engine::RunResult result = engine::Run(run, request, callbacks);
    status.finish();
    // The report goes into the destination field's folder, also for a restore.
    const engine::RunOutcome outcome = engine::ConcludeRun(run, request, result, ziel);
    const int exit = ExitStatusOf(outcome);
    switch (outcome.start) {
    case engine::RunStart::DestinationBusy:
        err << "trelvani-cli: " << outcome.refusal << '\n';
        return exit;
    case engine::RunStart::DriveMissing:
        err << outcome.refusal << '\n';
        return exit;
    case engine::RunStart::Started:
        break;
    }
    if (!outcome.reportWritten())
        err << "trelvani-cli: Bericht nicht geschrieben: " << outcome.reportFile << ": "
            << outcome.reportReason << '\n';
    run->EndRun();
    out << outcome.resultSentence;
    if (!outcome.sizeSentence.empty())
        out << ' ' << outcome.sizeSentence;
    if (!outcome.failureSentence.empty())
        out << ' ' << outcome.failureSentence;
    out << '\n';
    out.flush();
    if (outcome.callStillHeld()) {
        // A thread of the run is still in a system call that may never return: the process ends here,
        // before anything is torn down under it (the run's mark stays for a later run).
        out.flush();
        err.flush();
        std::fflush(nullptr);
        std::_Exit(exit);
    }
    return exit;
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
