#pragma once

#include "platform/Drives.h"

#include "tests/support/TempTree.h"

#include <memory>

namespace trelvani::test {

// Drives on which the tree is an ordinary, ready folder: on Linux a mount table of the test's own
// (the root's file system and the tree's), on Windows the system's drive letters.
std::shared_ptr<const platform::DriveModel> TreeDrives(const TempTree& tree);

} // namespace trelvani::test
