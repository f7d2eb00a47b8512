// What the medium probe promises on every system: it measures a folder it may write into and leaves no
// trace there, and measures nothing where it may not.
#include "platform/Medium.h"
#include "platform/CallGate.h"
#include "platform/FileStatus.h"

#include "tests/support/Files.h"
#include "tests/support/TempTree.h"
#include "tests/support/WriteTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace trelvani::platform {
namespace {

using test::TempTree;
using test::Utf8;

TEST(Medium, TheProbeMeasuresAndLeavesNoTrace) {
    TempTree tree;
    tree.file("Sicherung/alt.txt", "alt");
    const std::string folder = Utf8(tree.path("Sicherung"));
    const auto before = StatusOf(folder);
    ASSERT_TRUE(before);
    // A folder time well in the past, so that one the probe left would show.
    ASSERT_TRUE(test::SetWriteTime(tree.path("Sicherung"), {before->lastWrite.seconds - 48 * 3600, 0}));
    const auto old = StatusOf(folder);
    ASSERT_NE(old->lastWrite, before->lastWrite);

    const MediumTraits traits = ProbeMedium(folder);
    EXPECT_TRUE(traits.measured);
    EXPECT_GT(traits.callNs, 0);
    EXPECT_GE(traits.timeStepNs, 1);
    EXPECT_LE(traits.timeStepNs, 100) << "a local disk keeps times to 100 ns or better";
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tree.path("Sicherung")))
        names.push_back(Utf8(e.path().filename()));
    EXPECT_EQ(names, std::vector<std::string>{"alt.txt"});
    EXPECT_EQ(StatusOf(folder)->lastWrite, old->lastWrite) << "the folder's time is put back";
}

TEST(Medium, NothingIsMeasuredWithoutAFolderOrPastAClosedGate) {
    TempTree tree;
    tree.file("datei.txt", "x");
    CallGate closed;
    closed.close();
    EXPECT_FALSE(ProbeMedium(tree.rootText(), &closed).measured);
    for (const char* path : {"fehlt", "datei.txt"})
        EXPECT_FALSE(ProbeMedium(Utf8(tree.path(path))).measured) << path;
    EXPECT_FALSE(ProbeMedium({}).measured);
}

} // namespace
} // namespace trelvani::platform
