#include "tests/engine/TreeDrives.h"

namespace trelvani::test {

// The tree lies in the temporary folder on C:, a fixed drive that is always there.
std::shared_ptr<const platform::DriveModel> TreeDrives(const TempTree&) {
    return platform::SystemDrives({});
}

} // namespace trelvani::test
