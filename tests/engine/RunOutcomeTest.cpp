// The end of a run as the window and the command line both take it: whether it started, the report's
// fate and the sentences the user reads.
#include "engine/RunOutcome.h"
#include "platform/Paths.h"

#include "tests/support/Files.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

using namespace trelvani;
using namespace trelvani::test;
namespace fs = std::filesystem;

namespace {

constexpr char Sep = platform::PathSeparator;

class RunOutcomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The run's records go into the temporary tree too, so runs of this test hold and release
        // destinations among themselves only.
        engine->RecordFolder = Utf8(tree.path("runs"));
        // Both files hold 5 bytes, which is where the 10 bytes in the expected size sentences come
        // from.
        tree.file("Quelle/a.txt", "Hallo");
        tree.file("Quelle/b.txt", "Welt!");
        tree.folder("Ziel");
    }
    std::string at(const std::string& relative) const { return Utf8(tree.path(relative)); }
    // Where the destination mirrors a source file: its whole path without the drive.
    std::string destOf(const std::string& dest, const std::string& relative) const {
        // The drive part counts its trailing separator, so exactly one is put back: with the drive
        // part "/", "/tmp/t/Quelle/b.txt" ends up as dest + "/tmp/t/Quelle/b.txt".
        const std::string source = at(relative);
        return dest + Sep + source.substr(engine->Drives->DrivePartLength(source));
    }
    engine::RunRequest request(const std::string& dest, bool testOnly) const {
        engine::RunRequest r;
        r.source = at("Quelle");
        r.destination = dest;
        r.filter = "*.*";
        r.testOnly = testOnly;
        return r;
    }

    // Members are destroyed in reverse order, so the fixture lets go of its engine before the tree
    // is removed.
    TempTree tree;
    std::shared_ptr<engine::BackupRoutinen> engine = std::make_shared<engine::BackupRoutinen>();
};

} // namespace

// A run that never started has nothing to report: only why, and nothing is written anywhere.
TEST_F(RunOutcomeTest, ARunThatDidNotStartSaysWhyAndWritesNoReport) {
    const std::string busy =
        "In das Ziel " + at("Ziel") +
        " schreibt gerade ein anderer Kopiervorgang. Bitte warten Sie, bis er beendet ist.";
    // The results are made by hand and no run takes place. A result with no flag set already means
    // a missing drive, and giving up before the start must not change that reason.
    const struct {
        const char* what;
        bool busy;
        bool abandoned;
        engine::RunStart start;
        std::string refusal;
    } cases[] = {
        {"busy", true, false, engine::RunStart::DestinationBusy, busy},
        {"no drive", false, false, engine::RunStart::DriveMissing, "Ziellaufwerk nicht verbunden!"},
        {"given up before the drive answered", false, true, engine::RunStart::DriveMissing,
         "Ziellaufwerk nicht verbunden!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine::RunResult result;
        result.busy = c.busy;
        result.abandoned = result.cancelled = c.abandoned;
        const engine::RunOutcome o =
            engine::ConcludeRun(engine, request(at("Ziel"), false), result, at("Ziel"));
        EXPECT_EQ(o.start, c.start);
        EXPECT_FALSE(o.started());
        EXPECT_EQ(o.refusal, c.refusal);
        EXPECT_EQ(o.report, engine::ReportFate::NotDue);
        EXPECT_EQ(o.reportFile, "");
        // Joined, so that one comparison shows all three sentences to be empty.
        EXPECT_EQ(o.resultSentence + o.sizeSentence + o.failureSentence, "");
        // The folder itself exists since SetUp, so a report could have been written here.
        EXPECT_FALSE(fs::exists(tree.path("Ziel/Tolvrin.txt")));
    }
}

// A run that started: its report's fate, and the result sentences whether or not the report was written.
TEST_F(RunOutcomeTest, AStartedRunTellsItsReportsFateAndItsResult) {
    const struct {
        const char* what;
        bool testOnly;
        std::string ziel; // the destination field's folder, relative to the tree; "-" for none
        bool blockB;      // a folder stands where b.txt's copy goes
        bool blockReport; // a folder stands where the report goes
        engine::ReportFate fate;
        // Three states: an empty text demands that no reason is given, a text demands exactly that
        // one, and unset accepts any reason but an empty one, since the system's wording varies.
        std::optional<std::string> reason; // unset: the system's, whatever it says
        std::string result;
        std::string sizeStart; // empty: no size sentence
        std::string failures;
    } cases[] = {
        {"copy", false, "Ziel", false, false, engine::ReportFate::Written, "",
         "Kopieren beendet, 2 von 2 Dateien kopiert/überschrieben.", "", ""},
        {"test", true, "Ziel", false, false, engine::ReportFate::Written, "",
         "Verleich beendet, 2 von 2 Dateien sind unterschiedlich.", "Ein Kopieren würde 10 Bytes schreiben",
         ""},
        {"copy with a failure", false, "Ziel", true, false, engine::ReportFate::Written, "",
         "Kopieren beendet, 1 von 2 Dateien kopiert/überschrieben.", "",
         "Achtung: 1 Datei oder Ordner konnte nicht gelesen oder kopiert werden (siehe Bericht)."},
        {"test into a folder not there yet", true, "fehlt/Ärger", false, false,
         engine::ReportFate::NotWritten, "der Zielordner existiert noch nicht (ein Test legt nichts an)",
         "Verleich beendet, 2 von 2 Dateien sind unterschiedlich.", "Ein Kopieren würde 10 Bytes schreiben",
         ""},
        {"a folder where the report goes", false, "Ziel", false, true, engine::ReportFate::NotWritten,
         std::nullopt, "Kopieren beendet, 2 von 2 Dateien kopiert/überschrieben.", "", ""},
        {"no destination folder", false, "-", false, false, engine::ReportFate::NotWritten,
         "kein Zielverzeichnis angegeben", "Kopieren beendet, 2 von 2 Dateien kopiert/überschrieben.", "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder for the report and the folder copied into are kept apart. For "-" the first
        // is empty while the second falls back to "Ziel", so both files are still copied and only
        // the report has nowhere to go.
        const std::string ziel = c.ziel == "-" ? std::string() : at(c.ziel);
        const std::string dest = ziel.empty() ? at("Ziel") : ziel;
        // Copies left by the case before would count as unchanged, and "2 von 2" would no longer
        // come out.
        fs::remove_all(tree.path("Ziel"));
        fs::remove_all(tree.path("fehlt"));
        tree.folder("Ziel");
        // A folder with something in it can't give way to a file, so b.txt fails while a.txt is
        // copied: 1 of 2, and one failure.
        if (c.blockB)
            fs::create_directories(FromUtf8(destOf(dest, "Quelle/b.txt")) / "drin");
        if (c.blockReport)
            tree.folder("Ziel/Tolvrin.txt/besetzt");
        // Report lines and counts belong to one run, so each case gets a fresh engine.
        engine = engine::NextRun(*engine);
        const engine::RunRequest req = request(dest, c.testOnly);
        const engine::RunOutcome o = engine::ConcludeRun(engine, req, engine::Run(engine, req, {}), ziel);
        // Only after the outcome is concluded, because the report is written into the destination
        // while the run still holds it. Ending the run frees the folder for the next case.
        engine->EndRun();

        EXPECT_TRUE(o.started());
        EXPECT_EQ(o.refusal, "");
        EXPECT_EQ(o.testOnly, c.testOnly);
        EXPECT_EQ(o.report, c.fate);
        EXPECT_FALSE(o.callStillHeld());
        // Without a folder the outcome still carries the bare file name, although nothing is
        // written.
        const std::string reportFile = ziel.empty() ? "Tolvrin.txt" : ziel + Sep + "Tolvrin.txt";
        EXPECT_EQ(o.reportFile, reportFile);
        if (c.reason) {
            EXPECT_EQ(o.reportReason, *c.reason);
        } else {
            EXPECT_NE(o.reportReason, "");
        }
        // A bare name would be looked up in the working directory, which says nothing about this
        // run.
        if (!ziel.empty()) {
            EXPECT_EQ(fs::is_regular_file(FromUtf8(reportFile)), o.reportWritten());
        }
        EXPECT_EQ(o.resultSentence, c.result);
        // Only the beginning is compared. With an empty expectation this compares "" with "" and
        // passes for any sentence, so the next check is what demands that there is none.
        EXPECT_EQ(o.sizeSentence.substr(0, c.sizeStart.size()), c.sizeStart);
        EXPECT_EQ(o.sizeSentence.empty(), c.sizeStart.empty()) << o.sizeSentence;
        EXPECT_EQ(o.failureSentence, c.failures);
        // Counts files and folders only: a report that could not be written leaves it at 0.
        EXPECT_EQ(o.result.failed, c.failures.empty() ? 0 : 1);
    }
    EXPECT_FALSE(fs::exists(tree.path("fehlt"))) << "a test run makes nothing";
}
