// The German reasons for real errors: each situation is made for real, the copy's own call fails in
// it, and the reason of its error is what the user reads.
#include "platform/Reasons.h"

#include "tests/platform/ReasonScene.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

namespace trelvani::test {
namespace {

std::error_code SourceNotFound(Scene& scene) {
    scene.source = scene.tree.path("fehlt.txt");
    return CopyInto(scene, scene.tree.folder("ziel") / "kopie.txt");
}

class Reasons : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(Reasons, OfARealFailureAreGerman) {
    ExpectReason(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Copy, Reasons,
                         ::testing::Values(ReasonCase{"SourceNotFound", false, SourceNotFound,
                                                      std::errc::no_such_file_or_directory,
                                                      "Datei oder Ordner nicht gefunden"}),
                         CaseName);

// A reason the table does not hold is the system's own text, not an empty one.
TEST(Reasons, OutsideTheTableAreTheSystemsOwn) {
    const std::error_code error(EDOM, std::generic_category());
    EXPECT_EQ(platform::ReasonText(error), error.message());
}

} // namespace
} // namespace trelvani::test
