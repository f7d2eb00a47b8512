// Unreadable files are made with permission bits and another user: POSIX only.
#include "engine/Checksum.h"
#include "tests/support/TempTree.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

using namespace trelvani;
using trelvani::test::TempTree;

TEST(FileChecksum, UnreadableFileThrows) {
    TempTree tree;
    // The other user must get through the root folder; otherwise the lookup would already fail and
    // the file's own mode would not be tested.
    std::filesystem::permissions(tree.root(), std::filesystem::perms::all);
    const auto secret = tree.file("secret", "abcdef");
    // Mode 0200 lets nobody read, but root ignores mode bits, hence the call under another user.
    chmod(secret.c_str(), 0200);
    const std::string result = test::RunUnprivileged([&] {
        try {
            engine::FileChecksum(secret.string());
            return std::string("no error");
        } catch (const std::system_error&) {
            return std::string("error");
        }
    });
    EXPECT_EQ(result, "error");
}
