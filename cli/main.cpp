/*
 * Entry point of trelvani-cli: parses the arguments, answers help, checksum and schedule directly,
 * and makes a run object just for test, copy, restore and recover. What the command function
 * returns becomes the exit status.
 */
#include "cli/CliRun.h"
#include "cli/CommandLine.h"
#include "engine/BackupRoutinen.h"
#include "platform/Console.h"
#include "platform/Interrupts.h"

#include <ostream>

int main(int argc, char** argv) {
    using namespace trelvani;
    std::ostream& out = platform::StandardOutput();
    std::ostream& err = platform::StandardError();
    cli::Invocation invocation;
    try {
        // The list has to begin with the command, not the program's name, as ParseCommandLine
        // reads its first element as the command.
        invocation = cli::ParseCommandLine(platform::ProgramArguments(argc, argv));
    } catch (const cli::UsageError& e) {
        err << "trelvani-cli: " << e.what() << '\n' << cli::UsageText;
        return cli::ExitUsage;
    }
    switch (invocation.command) {
    case cli::Command::Help:
        out << cli::UsageText;
        return cli::ExitDone;
    case cli::Command::Checksum:
        return cli::ChecksumCommand(invocation, out, err);
    case cli::Command::Schedule:
        return cli::ScheduleCommand(invocation, out, err);
    default: {
        auto run = std::make_shared<engine::BackupRoutinen>();
        run->RecordFolder = cli::RunRecordFolder();
        // Hooked up before the command starts, so an interrupt during the run reaches its cancel
        // flag.
        platform::CancelOnInterrupt(run->CancelRequested);
        const int status = invocation.command == cli::Command::Recover
                               ? cli::RunRecoverCommand(invocation, run, out, err)
                               : cli::RunBackupCommand(invocation, run, out, err);
        // The handler points into the run: it goes first.
        platform::StopCancelOnInterrupt();
        return status;
    }
    }
}
