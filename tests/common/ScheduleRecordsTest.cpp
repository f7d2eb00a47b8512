// Schedules in words and what they leave in the state folder: the words scripts type, the sentences the
// window shows, and the records of a configuration's schedule and last run.
#include "common/ScheduleRecords.h"
#include "common/ScheduleText.h"
#include "platform/Paths.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace trelvani::common;
using trelvani::platform::ScheduleKind;
using trelvani::platform::ScheduleTime;
using trelvani::test::TempTree;

// Case differs between input and output on purpose: reading accepts capitals, a one-digit hour and
// German or English day names, short or long, while writing gives one form. So "Do" becomes day 3
// and comes back as "thu", and "6:05" comes back as "06:05". Days count from Monday as 0 to Sunday
// as 6, and a default ScheduleTime is "off".
TEST(ScheduleText, WordsAreReadBackAndWordedAsTheWindowSaysThem) {
    const struct {
        std::vector<std::string> words;
        ScheduleTime when;
        const char* written;
        const char* sentence;
    } cases[] = {
        {{"off"}, {}, "off", "aus"},
        {{"LOGON"}, {ScheduleKind::Logon}, "logon", "bei jeder Anmeldung"},
        {{"daily", "6:05"}, {ScheduleKind::Daily, 6, 5}, "daily 06:05", "täglich um 06:05"},
        {{"daily", "23:59"}, {ScheduleKind::Daily, 23, 59}, "daily 23:59", "täglich um 23:59"},
        {{"weekly", "sun", "00:00"},
         {ScheduleKind::Weekly, 0, 0, 6},
         "weekly sun 00:00",
         "jeden Sonntag um 00:00"},
        {{"weekly", "Montag", "07:30"},
         {ScheduleKind::Weekly, 7, 30, 0},
         "weekly mon 07:30",
         "jeden Montag um 07:30"},
        {{"weekly", "Do", "18:00"},
         {ScheduleKind::Weekly, 18, 0, 3},
         "weekly thu 18:00",
         "jeden Donnerstag um 18:00"},
        {{"weekly", "Wednesday", "12:00"},
         {ScheduleKind::Weekly, 12, 0, 2},
         "weekly wed 12:00",
         "jeden Mittwoch um 12:00"},
    };
    for (const auto& c : cases) {
        const auto when = ParseScheduleWords(c.words);
        // Stops the test here, because the checks below dereference the result.
        ASSERT_TRUE(when) << c.written;
        EXPECT_EQ(*when, c.when) << c.written;
        EXPECT_EQ(ScheduleWords(*when), c.written);
        EXPECT_EQ(ScheduleSentence(*when), c.sentence);
        // What is written is read back the same.
        std::vector<std::string> again;
        // Cuts the written form at its blanks, as a shell would hand it over: "weekly sun 00:00"
        // gives "weekly", "sun" and "00:00". On the last word find returns npos, so substr takes
        // all that is left and the empty rest ends the loop.
        for (std::string w = ScheduleWords(*when), rest; !w.empty(); w = rest) {
            const auto blank = w.find(' ');
            again.push_back(w.substr(0, blank));
            rest = blank == std::string::npos ? "" : w.substr(blank + 1);
        }
        // Both sides are optionals, so a refused second reading fails here as well as a different
        // time.
        EXPECT_EQ(ParseScheduleWords(again), when) << c.written;
    }
}

// The hour may have one digit but the minute needs two, so "12:5" is refused although "6:05" is
// read. The bounds are 23 and 59, a day must come before the time, and surplus words are an error,
// not ignored.
TEST(ScheduleText, AnythingElseIsRefusedWithAReason) {
    const std::vector<std::vector<std::string>> refused{
        {},
        {"hourly"},
        {"daily"},
        {"daily", "24:00"},
        {"daily", "12:60"},
        {"daily", "1200"},
        {"daily", "12:5"},
        {"daily", "-1:30"},
        {"daily", "12:00", "extra"},
        {"weekly", "12:00"},
        {"weekly", "funday", "12:00"},
        {"off", "now"},
        {"logon", "12:00"},
    };
    for (const auto& words : refused) {
        std::string why;
        // The empty list is one of the cases, so the label must not touch words[0] there.
        EXPECT_FALSE(ParseScheduleWords(words, &why)) << (words.empty() ? "(none)" : words[0]);
        EXPECT_FALSE(why.empty());
    }
}

TEST(ScheduleRecords, ARunEndIsKeptBesideTheScheduleAndToldOnce) {
    TempTree tree;
    const std::string folder = tree.path("state/schedules").string();
    const std::string config = tree.path("Fotos.ini").string();
    // Nothing has been written yet, not even the folder: reading then gives an empty record, not
    // an error.
    EXPECT_EQ(ReadScheduleRecord(folder, config).name, "");
    EXPECT_FALSE(ReadScheduleRecord(folder, config).lastRun);
    EXPECT_EQ(LastRunSentence(ReadScheduleRecord(folder, config)), "noch nicht gelaufen");

    ASSERT_TRUE(RecordSchedule(folder, config, "Fotos", "daily 06:30"));
    RunEnd end;
    end.ended = "2027-01-03 06:30:12";
    end.exitStatus = 3;
    end.reason = "Ziellaufwerk nicht verbunden!";
    // The run is recorded after the schedule under the same folder and configuration path, and
    // must leave name and words in place.
    ASSERT_TRUE(RecordRunEnd(folder, config, end));

    ScheduleRecord record = ReadScheduleRecord(folder, config);
    EXPECT_EQ(record.configFile, config);
    EXPECT_EQ(record.name, "Fotos");
    EXPECT_EQ(record.words, "daily 06:30");
    ASSERT_TRUE(record.lastRun);
    EXPECT_EQ(record.lastRun->exitStatus, 3);
    EXPECT_FALSE(record.lastRun->told);
    // The sentence names the schedule because it stands alone, whereas LastRunSentence leaves the
    // name out. Both turn the date around and drop the seconds: "2027-01-03 06:30:12" becomes
    // "03.01.2027 06:30".
    EXPECT_EQ(FailedScheduleSentence(record), "Die geplante Sicherung „Fotos“ vom 03.01.2027 06:30 ist "
                                              "fehlgeschlagen: Ziellaufwerk nicht verbunden!");
    EXPECT_EQ(LastRunSentence(record), "03.01.2027 06:30: fehlgeschlagen: Ziellaufwerk nicht verbunden!");

    ASSERT_TRUE(MarkRunEndTold(folder, config));
    EXPECT_TRUE(ReadScheduleRecord(folder, config).lastRun->told);
    // A new run replaces the last one, told or not; the schedule stays.
    end = RunEnd{"2027-01-04 06:30:40", 0, 12, 0, tree.path("Ziel/Tolvrin.txt").string(), "", false};
    // With exit status 0 the sentence gives the number of copied files in place of a reason, and
    // the old failure text must be gone.
    ASSERT_TRUE(RecordRunEnd(folder, config, end));
    record = ReadScheduleRecord(folder, config);
    EXPECT_EQ(record.name, "Fotos");
    EXPECT_EQ(record.lastRun->copied, 12);
    EXPECT_EQ(record.lastRun->reportFile, end.reportFile);
    EXPECT_EQ(LastRunSentence(record), "04.01.2027 06:30: 12 Dateien kopiert");
    // Losing the schedule keeps the run.
    ASSERT_TRUE(RecordSchedule(folder, config, "", ""));
    record = ReadScheduleRecord(folder, config);
    EXPECT_EQ(record.name, "");
    EXPECT_EQ(record.lastRun->copied, 12);
}

TEST(ScheduleRecords, EachConfigurationHasItsOwnRecordWhateverItsPath) {
    TempTree tree;
    const std::string folder = tree.path("schedules").string();
    // Paths that would steer a file name of their own, or break a line of the record.
    const std::vector<std::string> configs{
        tree.path("a/Fotos.ini").string(),        tree.path("b/Fotos.ini").string(),
        tree.path("../../etc/passwd").string(),   tree.path("Zeile\r\n[Zeitplan]\r\nName=fremd.ini").string(),
        tree.path("Bücher sichern.ini").string(),
    };
    // Name, exit status and reason carry the index, so two configurations sharing one record would
    // show up as a wrong number. The first two paths differ only in their folder. The status
    // starts at 1, so each of these runs counts as failed.
    for (std::size_t i = 0; i < configs.size(); ++i) {
        RunEnd end;
        end.ended = "2027-01-03 06:30:00";
        end.exitStatus = static_cast<int>(i) + 1;
        end.reason = "Grund " + std::to_string(i);
        ASSERT_TRUE(RecordSchedule(folder, configs[i], "Name " + std::to_string(i), "logon"));
        ASSERT_TRUE(RecordRunEnd(folder, configs[i], end));
    }
    // A stranger's file among them counts for nothing.
    tree.file("schedules/0123456789abcdef.ini",
              "[Zeitplan]\r\nKonfiguration=/woanders.ini\r\nName=fremd\r\n");
    tree.file("schedules/notes.txt", "nichts");

    std::vector<ScheduleRecord> all = ReadScheduleRecords(folder);
    // Five configurations less the one with line breaks leave four, so neither the foreign record
    // nor the text file may be counted.
    ASSERT_EQ(all.size(), configs.size() - 1); // the line break is a blank in the record
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const ScheduleRecord record = ReadScheduleRecord(folder, configs[i]);
        // The stored path no longer equals the one asked for, so the lookup gives an empty record
        // and the checks below cannot apply.
        if (configs[i].find('\n') != std::string::npos) {
            // Kept as one line, so it is never mistaken for the path it came from.
            EXPECT_EQ(record.name, "");
            continue;
        }
        EXPECT_EQ(record.name, "Name " + std::to_string(i)) << configs[i];
        ASSERT_TRUE(record.lastRun);
        EXPECT_EQ(record.lastRun->exitStatus, static_cast<int>(i) + 1);
        // Searches the whole list, since the order in which the records come back is not part of
        // what is tested.
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const ScheduleRecord& r) {
            return r.configFile == configs[i] && r.name == record.name;
        }));
    }
}

TEST(ScheduleRecords, TimesAreShownTheGermanWay) {
    // Seconds may be present or absent, and are dropped either way. The whole text has to fit: a
    // date alone, or a trailing "x" or " UTC", leaves it unchanged.
    EXPECT_EQ(GermanDateTime("2027-01-03 06:30:12"), "03.01.2027 06:30");
    EXPECT_EQ(GermanDateTime("2027-12-31 23:59"), "31.12.2027 23:59");
    // Anything else stays as it came.
    for (const char* other : {"", "gestern", "2027-01-03", "2027-01-03 06:30:12 UTC", "2027-01-03 06:30x"})
        EXPECT_EQ(GermanDateTime(other), other);
}

// The suffix goes before ".exe", and the ending follows the given name rather than the platform,
// so both forms are checked everywhere. The folder is kept as it is, with the platform's own
// separator.
TEST(ScheduleRecords, CliProgramBesideTheWindowProgram) {
    const std::string folder = std::string("Programme") + trelvani::platform::PathSeparator;
    EXPECT_EQ(CliProgramBeside(folder + "trelvani"), folder + "trelvani-cli");
    EXPECT_EQ(CliProgramBeside(folder + "trelvani.exe"), folder + "trelvani-cli.exe");
}
