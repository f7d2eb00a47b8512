/*
 * Turns the argument list into one Invocation, or throws UsageError at the first thing that does
 * not fit. The first word picks the command and with it one of three grammars: checksum takes the
 * rest as file names, schedule goes to ParseSchedule, and test, copy, restore and recover share
 * one option loop. Optional settings that are not given stay empty, so later code can tell them
 * from a value that was typed. Paths are kept as typed, and checks that span two options wait
 * until the loop is done.
 */
#include "cli/CommandLine.h"

#include "common/RunSettings.h"
#include "common/ScheduleText.h"
#include "engine/Versions.h"

namespace trelvani::cli {

const char* const UsageText =
    "Aufruf: trelvani-cli test|copy|restore [--config DATEI] [--source ORDNER] [--dest ORDNER]\n"
    "                                       [--filter LISTE] [--mode 0|1|2] [--verify|--no-verify]\n"
    "                                       [--exclude|--no-exclude] [--quiet]\n"
    "                                       [--share ADRESSE --share-user NAME]\n"
    "                                       [--versions TAGE|--no-versions]\n"
    "        trelvani-cli recover [--config DATEI] [--source ORDNER] [--dest ORDNER] [--only PFAD]...\n"
    "                             [--to ORDNER] [--test] [--mode 0|1|2] [--verify|--no-verify] [--quiet]\n"
    "                             [--version ZEITSTEMPEL]\n"
    "        trelvani-cli checksum DATEI...\n"
    "        trelvani-cli schedule NAME [daily HH:MM|weekly TAG HH:MM|logon|off] [--config DATEI]\n";

namespace {

// schedule NAME [WORDS...] [--config FILE]: the words say when, and nothing else is taken.
Invocation ParseSchedule(const std::vector<std::string>& arguments, Invocation& inv) {
    std::vector<std::string> words;
    // Starts at 1, since word 0 is the command itself.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--config") {
            if (i + 1 >= arguments.size())
                throw UsageError("Option --config braucht einen Wert");
            // The increment consumes the value, so the loop does not take it for the name or a
            // time word.
            inv.configFile = arguments[++i];
        } else if (word.rfind("--config=", 0) == 0) {
            // 9 is the length of "--config=": "--config=a.ini" gives "a.ini".
            inv.configFile = word.substr(9);
        } else if (word.rfind("--", 0) == 0) {
            // Has to come after both --config forms, which begin with "--" too.
            throw UsageError("schedule nimmt nur --config, nicht: " + word);
        } else if (inv.scheduleName.empty() && words.empty()) {
            // The first plain word is the name wherever --config stands: "--config a.ini Abend
            // daily 18:30" gives the name Abend and the words daily and 18:30.
            inv.scheduleName = word;
        } else {
            words.push_back(word);
        }
    }
    if (inv.scheduleName.empty())
        throw UsageError("schedule braucht den Namen des Zeitplans");
    // ScheduleCommand may build a file name from this name, so it is checked before it gets that
    // far.
    if (const std::string problem = platform::ScheduleNameProblem(inv.scheduleName); !problem.empty())
        throw UsageError(problem);
    // With no words scheduleTime stays empty, which ScheduleCommand takes as the request to show
    // the schedule.
    if (!words.empty()) {
        std::string why;
        inv.scheduleTime = common::ParseScheduleWords(words, &why);
        if (!inv.scheduleTime)
            throw UsageError(why);
    }
    return inv;
}

} // namespace

Invocation ParseCommandLine(const std::vector<std::string>& arguments) {
    // Starts out as Command::Help, so the help words below can return it unchanged.
    Invocation inv;
    if (arguments.empty())
        throw UsageError("kein Befehl angegeben (test, copy, restore, recover, checksum oder schedule)");
    const std::string& command = arguments[0];
    if (command == "test")
        inv.command = Command::Test;
    else if (command == "copy")
        inv.command = Command::Copy;
    else if (command == "restore")
        inv.command = Command::Restore;
    else if (command == "recover")
        inv.command = Command::Recover;
    else if (command == "checksum")
        inv.command = Command::Checksum;
    else if (command == "schedule")
        inv.command = Command::Schedule;
    else if (command == "--help" || command == "-h" || command == "help")
        return inv;
    else
        throw UsageError("unbekannter Befehl: " + command);

    // Handled ahead of the option loop, so a word such as "--quiet" after checksum is a file name.
    if (inv.command == Command::Checksum) {
        inv.files.assign(arguments.begin() + 1, arguments.end());
        if (inv.files.empty())
            throw UsageError("checksum braucht mindestens eine Datei");
        return inv;
    }

    if (inv.command == Command::Schedule)
        return ParseSchedule(arguments, inv);

    const bool recover = inv.command == Command::Recover;
    // An option that belongs to the other kind of run is refused rather than ignored.
    const auto onlyFor = [&](const std::string& option, bool forRecover) {
        // For copy, recover is false: "--to" asks with true and is refused, "--filter" asks with
        // false and passes. For recover it is the other way round.
        if (forRecover != recover)
            throw UsageError(forRecover ? option + " gilt nur für recover"
                                        : option + " gilt nicht für recover");
    };
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string option = arguments[i];
        std::optional<std::string> inlineValue;
        // Splits at the first "=", so "--dest=/a=b" is the option "--dest" with the value "/a=b".
        // The value has to be copied out before the resize cuts it off.
        if (const std::size_t eq = option.find('='); option.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = option.substr(eq + 1);
            option.resize(eq);
        }
        // The text after "=" wins, even when empty; otherwise the next argument is taken, whatever
        // it looks like: "--source --dest" makes "--dest" the source. Call it at most once per
        // option, as it moves i on.
        const auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= arguments.size())
                throw UsageError("Option " + option + " braucht einen Wert");
            return arguments[++i];
        };
        // For options without a value: "--verify=1" is refused rather than read as a switch.
        const auto flag = [&](std::optional<bool>& target, bool on) {
            if (inlineValue)
                throw UsageError("Option " + option + " nimmt keinen Wert");
            // An option and its "--no-" form share one target, so the later one on the line wins.
            target = on;
        };
        if (option == "--config")
            inv.configFile = value();
        else if (option == "--source")
            inv.source = value();
        else if (option == "--dest")
            inv.dest = value();
        else if (option == "--filter") {
            // Asked before value(), so an option of the wrong kind is named as such even when its
            // value is missing too.
            onlyFor(option, false);
            inv.filter = value();
        } else if (option == "--mode") {
            const std::string m = value();
            if (m != "0" && m != "1" && m != "2")
                throw UsageError("--mode erwartet 0, 1 oder 2, nicht: " + m);
            // The check above leaves exactly one digit, so "2" gives 2; "02" has already been
            // refused.
            inv.mode = m[0] - '0';
        } else if (option == "--verify")
            flag(inv.verify, true);
        else if (option == "--no-verify")
            flag(inv.verify, false);
        else if (option == "--exclude" || option == "--no-exclude") {
            onlyFor(option, false);
            flag(inv.exclude, option == "--exclude");
        } else if (option == "--only") {
            onlyFor(option, true);
            // Repeats add up here, while a repeated --to replaces the earlier one.
            inv.only.push_back(value());
        } else if (option == "--to") {
            onlyFor(option, true);
            inv.to = value();
        } else if (option == "--test") {
            onlyFor(option, true);
            // A throwaway target: flag() is called for its refusal of a value, because the field
            // itself is a plain bool.
            std::optional<bool> test;
            flag(test, true);
            inv.test = true;
        } else if (option == "--quiet") {
            std::optional<bool> quiet;
            flag(quiet, true);
            inv.quiet = true;
        } else if (option == "--share") {
            onlyFor(option, false);
            inv.share = value();
        } else if (option == "--share-user") {
            onlyFor(option, false);
            inv.shareUser = value();
        } else if (option == "--versions") {
            onlyFor(option, false);
            const std::string days = value();
            // Digits only: no sign, no blank, no "0x"; the same range the configuration keeps.
            const bool digits = !days.empty() && days.size() <= 6 &&
                                days.find_first_not_of("0123456789") == std::string::npos;
            // At most six digits keep std::stoi from overflowing. Text of the wrong form becomes 0
            // and fails the range check with "0" itself; "007" passes as 7.
            const int n = digits ? std::stoi(days) : 0;
            if (n < 1 || n > common::MaxVersionDays)
                throw UsageError("--versions erwartet eine Zahl von Tagen von 1 bis " +
                                 std::to_string(common::MaxVersionDays) + ", nicht: " + days);
            inv.keepVersions = true;
            inv.versionDays = n;
        } else if (option == "--no-versions") {
            onlyFor(option, false);
            std::optional<bool> keep;
            flag(keep, false);
            inv.keepVersions = false;
            // Drops the days of an earlier --versions: "--versions 30 --no-versions" leaves false
            // and no days, the reverse order leaves true and 30.
            inv.versionDays.reset();
        } else if (option == "--version") {
            onlyFor(option, true);
            const std::string stamp = value();
            // The parsed seconds are not kept; they just prove the form. The text itself is
            // stored, since it names the run's folder.
            if (!engine::StampSeconds(stamp))
                throw UsageError("--version erwartet den Beginn eines Kopiervorgangs wie "
                                 "\"2027-01-03 17.05.09\", nicht: " +
                                 stamp);
            inv.version = stamp;
        } else
            throw UsageError("unbekannte Option: " + arguments[i]);
    }
    // Both or neither. It can be judged only after the loop, because the two may come in either
    // order.
    if (inv.share.has_value() != inv.shareUser.has_value())
        throw UsageError("--share und --share-user gehören zusammen");
    return inv;
}

} // namespace trelvani::cli
