/*
 * Builds a drive model from a given mount table in which the root and the test's tree are both
 * ext4, whatever the host has mounted.
 */
#include "tests/engine/TreeDrives.h"

#include "platform/posix/MountTable.h"

#include "tests/support/GivenMounts.h"

#include <vector>

namespace trelvani::test {

std::shared_ptr<const platform::DriveModel> TreeDrives(const TempTree& tree) {
    return platform::DrivesOf(std::make_shared<GivenMounts>(std::vector<platform::MountEntry>{
                                  {"/", "ext4"}, {tree.root().string(), "ext4"}}),
                              platform::DefaultNetworkDrivesFolder());
}

} // namespace trelvani::test
