// What the run records promise on every system: a mark is live while its run goes on and ended after it,
// an ended run of a place is found and cleared, and a destination is held by one run at a time.
#include "platform/RunRecords.h"

#include "tests/support/Files.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace trelvani::platform {
namespace {

using test::TempTree;
using test::Utf8;

TEST(RunRecords, AMarkIsLiveWhileItsRunGoesOnAndEndedAfterwards) {
    TempTree tree;
    const std::string records = Utf8(tree.path("records"));
    std::string tag;
    {
        RunMark mark(records);
        ASSERT_TRUE(mark.marked());
        tag = mark.tag();
        EXPECT_EQ(StateOfMark(records, tag), MarkState::Live);
    }
    EXPECT_EQ(StateOfMark(records, tag), MarkState::Foreign) << "a run that cleaned up left no mark";
    {
        RunMark mark(records);
        mark.keep();
        tag = mark.tag();
    }
    EXPECT_EQ(StateOfMark(records, tag), MarkState::Ended);
    EXPECT_EQ(StateOfMark(records, "ZZZZZZ"), MarkState::Foreign);
}

TEST(RunRecords, TheEndedRunsOfAPlaceAreFoundAndCleared) {
    TempTree tree;
    const std::string records = Utf8(tree.path("records"));
    const std::string place = Utf8(tree.path("Stick/Sicherung"));
    const auto ended = [&](const std::string& where) {
        RunMark mark(records, where);
        mark.keep();
        return mark.tag();
    };
    const std::string mine = ended(place);
    ended(place + "2");
    ended({});
    std::optional<RunMark> live(std::in_place, records, place);

    EXPECT_EQ(EndedMarksOf(records, place), std::vector<std::string>{mine})
        << "neither another place, nor a mark without one, nor a live run";
    EXPECT_TRUE(EndedMarksOf(records, {}).empty());
    RemoveEndedMark(records, mine);
    RemoveEndedMark(records, live->tag());
    EXPECT_EQ(StateOfMark(records, mine), MarkState::Foreign);
    EXPECT_EQ(StateOfMark(records, live->tag()), MarkState::Live) << "a live run's mark stays";

    // A run that ends without cleaning up is found by the next run into the place.
    live->keep();
    const std::string tag = live->tag();
    live.reset();
    EXPECT_EQ(EndedMarksOf(records, place), std::vector<std::string>{tag});
}

TEST(RunRecords, ADestinationIsHeldByOneRunAtATimeAndReleasedForGood) {
    TempTree tree;
    const std::string records = Utf8(tree.path("records"));
    const std::string destination = Utf8(tree.path("Sicherung"));
    DestinationLock first;
    ASSERT_EQ(first.take(records, destination), DestinationLock::Outcome::Taken);
    {
        DestinationLock second;
        EXPECT_EQ(second.take(records, destination), DestinationLock::Outcome::Busy);
        EXPECT_EQ(second.take(records, destination + "2"), DestinationLock::Outcome::Taken);
    }
    first.release();
    DestinationLock third;
    EXPECT_EQ(third.take(records, destination), DestinationLock::Outcome::Taken);
    EXPECT_EQ(first.take(records, destination), DestinationLock::Outcome::Failed) << "released for good";
    DestinationLock nowhere;
    EXPECT_EQ(nowhere.take({}, destination), DestinationLock::Outcome::Failed);
}

} // namespace
} // namespace trelvani::platform
