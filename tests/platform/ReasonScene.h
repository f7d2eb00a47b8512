#pragma once

// A real failure of the copy and the reason the user reads for it: what the cases share.

#include "platform/FileCopy.h"
#include "platform/Reasons.h"

#include "tests/support/Files.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace trelvani::test {

namespace fs = std::filesystem;

// What a case has made; everything goes when the case ends, mounts first.
struct Scene {
    TempTree tree;
    fs::path source;
    std::vector<std::shared_ptr<void>> mounts;
    std::string skip; // not empty: the situation cannot be made here
    std::string failure;

    ~Scene() {
        while (!mounts.empty())
            mounts.pop_back();
    }

    template <class Mount> Mount* keep(std::shared_ptr<Mount> mount) {
        mounts.push_back(mount);
        return mount.get();
    }
};

inline std::error_code CopyInto(const Scene& scene, const fs::path& target) {
    return platform::CopyFileReplacing(Utf8(scene.source), Utf8(target));
}

struct ReasonCase {
    const char* name;
    bool needsRoot;
    std::function<std::error_code(Scene&)> fail;
    std::errc expected;
    const char* reason;
};

// Makes the case's situation with a source file of 256 KiB, then checks the error and its reason.
inline void ExpectReason(const ReasonCase& c) {
    Scene scene;
    scene.source = scene.tree.file("quelle.txt", std::string(256 * 1024, 'q'));
    fs::permissions(scene.source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::others_read);
    const std::error_code error = c.fail(scene);
    if (!scene.skip.empty())
        GTEST_SKIP() << scene.skip;
    ASSERT_TRUE(scene.failure.empty()) << scene.failure;
    EXPECT_TRUE(error == c.expected) << error.category().name() << ":" << error.value() << " "
                                     << error.message();
    EXPECT_EQ(platform::ReasonText(error), c.reason);
}

inline std::string CaseName(const ::testing::TestParamInfo<ReasonCase>& info) {
    return info.param.name;
}

} // namespace trelvani::test
