#pragma once

#include "platform/MountTable.h"

#include <vector>

namespace trelvani::test {

// A mount table of the test's own making.
class GivenMounts : public platform::MountTable {
public:
    explicit GivenMounts(std::vector<platform::MountEntry> entries)
        : entries_(std::move(entries)) {}
    std::vector<platform::MountEntry> Entries() const override { return entries_; }

private:
    std::vector<platform::MountEntry> entries_;
};

} // namespace trelvani::test
