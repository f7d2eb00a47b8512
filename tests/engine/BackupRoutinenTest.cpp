// The run object's portable cases: collecting with filters and exclusions, the report file.
#include "engine/BackupRoutinen.h"
#include "engine/ReportStore.h"
#include "platform/Paths.h"

#include "tests/engine/TreeDrives.h"
#include "tests/support/Files.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace trelvani;
using engine::BackupRoutinen;
using platform::PathSeparator;
using test::ReadFile;
using test::TempTree;
using test::Utf8;
namespace fs = std::filesystem;

namespace {

// An engine whose drives hold the test tree, with a fixed clock and locale.
class EngineTest : public ::testing::Test {
protected:
    // GoogleTest builds the fixture anew for each test, so tree and engine are fresh here. The
    // fixed clock and the classic locale keep time and number texts from depending on the machine,
    // and RecordFolder points into the test tree instead of a real folder.
    void SetUp() override {
        engine->Drives = test::TreeDrives(tree);
        engine->Clock = [] { return std::chrono::system_clock::from_time_t(1'797'308'451); };
        engine->Locale = std::locale::classic();
        engine->RecordFolder = Utf8(tree.path("runs"));
    }

    std::string src() const { return Utf8(tree.path("Quelle")); }
    std::string dst() const { return Utf8(tree.path("Ziel")); }
    // The collected files below the source, with "/" between folders.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& rec : engine->FileTable) {
            // FileName goes back through a path object, so that names outside ASCII survive the
            // relative step. The result carries the platform's separator, which the next line
            // evens out.
            std::string name = Utf8(fs::relative(test::FromUtf8(rec.FileName), tree.path("Quelle")));
            std::replace(name.begin(), name.end(), PathSeparator, '/');
            out.push_back(name);
        }
        // Still in the order of FileTable, so a test that expects several files has to sort first.
        return out;
    }

    TempTree tree;
    std::shared_ptr<BackupRoutinen> engine = std::make_shared<BackupRoutinen>();
    std::vector<std::string> status;
};

} // namespace

// --- collection ---

TEST_F(EngineTest, FilterSplitting) {
    tree.file("Quelle/a.txt");
    tree.file("Quelle/ b.txt");
    struct Case {
        const char* filter;
        std::vector<std::string> files;
        std::size_t statusTexts; // one per walk
    };
    // Each part between semicolons gets a walk of its own, empty parts included: ";;a.txt" splits
    // into "", "" and "a.txt", which gives three status texts but one file. A wholly empty filter
    // gives no walk. Expected names are in sorted order, where the blank (0x20) puts " b.txt"
    // before "a.txt".
    const std::vector<Case> cases = {
        {"*.txt;", {" b.txt", "a.txt"}, 2},       // a trailing ";" is one more, empty pattern
        {"a.txt; b.txt", {" b.txt", "a.txt"}, 2}, // the blank belongs to the pattern
        {"a.txt;b.txt", {"a.txt"}, 2},
        {";;a.txt", {"a.txt"}, 3},
        {"", {}, 0},
    };
    for (const auto& c : cases) {
        status.clear();
        // One engine serves all cases, so BackupInit has to drop the files and report lines of the
        // round before; otherwise the second case would find 2 report lines, not 1. The status
        // list belongs to the fixture and is cleared by hand.
        engine->BackupInit(false, 0, [this](const std::string& s) { status.push_back(s); });
        engine->CollectFiles(src(), dst(), c.filter);
        auto n = names();
        std::sort(n.begin(), n.end());
        EXPECT_EQ(n, c.files) << c.filter;
        EXPECT_EQ(status.size(), c.statusTexts) << c.filter;
        EXPECT_EQ(engine->Report.size(), 1u) << c.filter;
    }
}

TEST_F(EngineTest, ExclusionModeLeavesOutMatchesWhateverTheirLetterCase) {
    tree.file("Quelle/keep.txt");
    tree.file("Quelle/sub/SKIP.TMP");
    tree.file("Quelle/sub/Ärger.Tmp");
    engine->BackupInit(false, 0, nullptr);
    // Exclusions have to be collected before the files, because CollectFiles leaves out what is
    // already listed. Of the three files here two are excluded and one remains.
    EXPECT_EQ(engine->CollectExcluded(src(), "*.tmp"), 2);
    EXPECT_EQ(engine->CollectFiles(src(), dst(), "*.*"), 1);
    EXPECT_EQ(names(), std::vector<std::string>{"keep.txt"});
    ASSERT_EQ(engine->Report.size(), 2u);
    // The blank after the pattern is part of the searched text, so a longer pattern with the same
    // beginning would not pass.
    EXPECT_NE(engine->Report.lines()[0].find("Filter: *.tmp "), std::string::npos);
    EXPECT_NE(engine->Report.lines()[1].find("Filter: *.* "), std::string::npos);
}

TEST_F(EngineTest, ExcludedNameDifferingOnlyInLetterCaseStillExcludes) {
    tree.file("Quelle/keep.txt");
    tree.file("Quelle/sub/ärger.tmp");
    engine->BackupInit(false, 0, nullptr);
    std::string folder = src() + PathSeparator + "SUB" + PathSeparator;
    // In the default "C" locale toupper changes ASCII letters alone, so UTF-8 sequences in the
    // path stay whole. The parameter is unsigned char because toupper is undefined for negative
    // values other than EOF.
    std::transform(folder.begin(), folder.end(), folder.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    platform::DirEntry entry;
    // Ä and ä differ in their second UTF-8 byte (C3 84 against C3 A4), so folding ASCII letters
    // alone would not match this entry to the file on disk.
    entry.name = "ÄRGER.TMP";
    engine->AddExcludedProc(folder, entry);
    EXPECT_EQ(engine->CollectFiles(src(), dst(), "*.*"), 1);
    EXPECT_EQ(names(), std::vector<std::string>{"keep.txt"});
}

TEST_F(EngineTest, ExclusionWithEverythingExcludedCollectsNothing) {
    tree.file("Quelle/a");
    tree.file("Quelle/b/c");
    engine->BackupInit(false, 0, nullptr);
    // Both walks use the same pattern, so whatever it finds here is already excluded when
    // CollectFiles finds it again.
    engine->CollectExcluded(src(), "*.*");
    EXPECT_EQ(engine->CollectFiles(src(), dst(), "*.*"), 0);
}

TEST_F(EngineTest, EmptyRootGivesNothingButTheSearchLine) {
    engine->BackupInit(false, 0, nullptr);
    EXPECT_EQ(engine->CollectFiles("", dst(), "*.*"), 0);
    EXPECT_EQ(engine->Report.size(), 1u);
    // CollectFiles wrote its search line even without a root; CollectExcluded adds none, so the
    // count stays at 1.
    EXPECT_EQ(engine->CollectExcluded("", "*.*"), 0);
    EXPECT_EQ(engine->Report.size(), 1u);
}

// The 30000 lines come to about 1.5 MB. They must read back by index and reach the file in order,
// each closed with CR LF.
TEST_F(EngineTest, LongReportsGoThroughTheSpoolUnchanged) {
    engine->BackupInit(false, 0, nullptr);
    std::string expected;
    for (int i = 0; i < 30000; ++i) {
        const std::string line =
            "Kopiert: /quelle/datei-" + std::to_string(i) + " -> /ziel/datei-" + std::to_string(i);
        engine->Report.add(line);
        expected += line + "\r\n";
    }
    EXPECT_EQ(engine->Report.size(), 30000u);
    EXPECT_EQ(engine->Report.lines().at(29999), "Kopiert: /quelle/datei-29999 -> /ziel/datei-29999");
    const auto file = tree.path("Tolvrin.txt");
    engine->SaveReport(Utf8(file));
    EXPECT_EQ(ReadFile(file), expected);
    engine->Report.add("noch eine");
    // Saving does not empty the report, and a second save to the same file must not repeat lines:
    // the file then holds 30001 lines, the old ones once each.
    engine->SaveReport(Utf8(file));
    EXPECT_EQ(ReadFile(file), expected + "noch eine\r\n");
}

TEST_F(EngineTest, SaveReportFailureNamesFileAndReason) {
    const std::string file = Utf8(tree.path("fehlt/Tolvrin.txt"));
    try {
        engine->SaveReport(file);
        // FAIL records the failure and returns from the test.
        FAIL() << "no error";
    } catch (const engine::ReportError& e) {
        EXPECT_EQ(e.path, file);
        EXPECT_EQ(std::string(e.what()), file + ": der Zielordner existiert noch nicht");
    }
}

TEST(ReportText, ControlsAndBrokenUtf8AreWrittenVisibly) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"Kopiert: ä€𝄞 -> x", "Kopiert: ä€𝄞 -> x"},
        {"a\r\nKopiert: 9999", "a\\x0D\\x0AKopiert: 9999"},
        {std::string("nul\0tab\t", 8), "nul\\x00tab\\x09"},
        {"del\x7f", "del\\x7F"},
        {"lone\xff byte", "lone\\xFF byte"},
        {"cut \xc3", "cut \\xC3"},
        {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
        {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
        {"c1 \xc2\x85 ls \xe2\x80\xa8", "c1 \\u0085 ls \\u2028"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine::EscapeReportText(c.in), c.out) << c.in;
}
