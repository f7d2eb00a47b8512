#pragma once

#include "platform/posix/MountTable.h"

#include <string>
#include <vector>

namespace trelvani::test {

// A mount table of the test's own making: what is mounted, and the mount points the setup names.
class GivenMounts : public platform::MountTable {
public:
    explicit GivenMounts(std::vector<platform::MountEntry> entries, std::vector<std::string> configured = {})
        : entries_(std::move(entries))
        , configured_(std::move(configured)) {}
    std::vector<platform::MountEntry> Entries() const override { return entries_; }
    std::vector<std::string> ConfiguredMountPoints() const override { return configured_; }

private:
    std::vector<platform::MountEntry> entries_;
    std::vector<std::string> configured_;
};

} // namespace trelvani::test
