// The medium probe on a FAT stick through FUSE: what its type does not tell, the probe measures.
#include "platform/Medium.h"

#include "tests/support/FuseMounts.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

namespace trelvani::platform {
namespace {

TEST(MediumPosix, OnAFatStickTimesGoInTwoSecondStepsAndNamesFoldTheirCase) {
    test::TempTree tree;
    test::FatMount fat(tree.path("stick"));
    if (!fat.ok())
        GTEST_SKIP() << fat.why();
    const MediumTraits fatTraits = ProbeMedium(fat.path().string());
    EXPECT_TRUE(fatTraits.measured);
    EXPECT_EQ(fatTraits.timeStepNs, 2'000'000'000);
    EXPECT_TRUE(fatTraits.foldsCase);

    const MediumTraits local = ProbeMedium(tree.rootText());
    EXPECT_TRUE(local.measured);
    EXPECT_FALSE(local.foldsCase);
}

} // namespace
} // namespace trelvani::platform
