// The reasons of failures that only POSIX can make here: a full tmpfs, a read-only bind mount, a FAT
// image, another user, and a name too long (Wine answers one with "file not found").
#include "platform/FileCopy.h"
#include "platform/Reasons.h"

#include "tests/platform/ReasonScene.h"
#include "tests/support/FuseMounts.h"
#include "tests/support/TempTree.h"
#include "tests/support/Unprivileged.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace trelvani::test {
namespace {

// A kernel mount for the life of the object; detached even when the test fails halfway.
class KernelMount {
public:
    KernelMount(const fs::path& target, const char* source, const char* type, unsigned long flags,
                const char* data)
        : target_(target) {
        fs::create_directories(target);
        mounted_ = ::mount(source, target.c_str(), type, flags, data) == 0;
        error_ = mounted_ ? 0 : errno;
    }
    ~KernelMount() {
        if (mounted_)
            ::umount2(target_.c_str(), MNT_DETACH);
    }
    KernelMount(const KernelMount&) = delete;
    KernelMount& operator=(const KernelMount&) = delete;

    bool ok() const { return mounted_; }
    std::string why() const { return target_.string() + ": " + std::system_category().message(error_); }
    // Makes the mount read-only (a bind mount takes no flags of its own when it is made).
    bool remountReadOnly() {
        return ::mount(nullptr, target_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    fs::path target_;
    bool mounted_ = false;
    int error_ = 0;
};

// Writes until the medium is full; bounded, whatever the medium does.
bool Fill(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string block(64 * 1024, 'x');
    bool full = false;
    for (int i = 0; i < 1024 && !full; ++i)
        full = ::write(fd, block.data(), block.size()) < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
}

std::error_code FullMedium(Scene& scene) {
    const fs::path medium = scene.tree.path("voll");
    auto* tmpfs = scene.keep(std::make_shared<KernelMount>(medium, "tmpfs", "tmpfs", 0, "size=1m"));
    if (!tmpfs->ok()) {
        scene.failure = tmpfs->why();
        return {};
    }
    if (!Fill(medium / "füllung")) {
        scene.failure = "the tmpfs did not become full";
        return {};
    }
    return CopyInto(scene, medium / "kopie.txt");
}

std::error_code WriteProtectedMedium(Scene& scene) {
    const fs::path folder = scene.tree.folder("ordner");
    const fs::path medium = scene.tree.path("geschützt");
    auto* bind = scene.keep(std::make_shared<KernelMount>(medium, folder.c_str(), nullptr, MS_BIND, nullptr));
    if (!bind->ok() || !bind->remountReadOnly()) {
        scene.failure = bind->why();
        return {};
    }
    return CopyInto(scene, medium / "kopie.txt");
}

std::error_code NameTheFatMediumRefuses(Scene& scene) {
    auto* fat = scene.keep(std::make_shared<FatMount>(scene.tree.path("stick")));
    if (!fat->ok()) {
        scene.skip = fat->why();
        return {};
    }
    return CopyInto(scene, fat->path() / "frage?.txt");
}

std::error_code NameTooLong(Scene& scene) {
    return CopyInto(scene, scene.tree.folder("ziel") / std::string(300, 'n'));
}

// Permission checks do not apply to root: the copy runs as another user, into a folder it may not
// write. Its error crosses the process boundary as its number.
std::error_code AccessDenied(Scene& scene) {
    fs::permissions(scene.tree.root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path target = scene.tree.folder("fremd") / "kopie.txt";
    fs::permissions(target.parent_path(), fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec);
    if (::geteuid() != 0)
        fs::permissions(target.parent_path(), fs::perms::owner_write, fs::perm_options::remove);
    const std::string source = scene.source.string();
    const std::string number = RunUnprivileged(
        [&] { return std::to_string(platform::CopyFileReplacing(source, target.string()).value()); });
    return {std::stoi(number), std::generic_category()};
}

class ReasonsPosix : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(ReasonsPosix, OfARealFailureAreGerman) {
    const ReasonCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    ExpectReason(c);
}

INSTANTIATE_TEST_SUITE_P(
    Copy, ReasonsPosix,
    ::testing::Values(
        ReasonCase{"FullMedium", true, FullMedium, std::errc::no_space_on_device, "Datenträger voll"},
        ReasonCase{"WriteProtectedMedium", true, WriteProtectedMedium, std::errc::read_only_file_system,
                   "Datenträger ist schreibgeschützt"},
        ReasonCase{"NameTheFatMediumRefuses", true, NameTheFatMediumRefuses,
                   std::errc::operation_not_permitted,
                   "Vorgang nicht erlaubt, z. B. ein auf diesem Datenträger unzulässiger Name"},
        ReasonCase{"NameTooLong", false, NameTooLong, std::errc::filename_too_long, "Name zu lang"},
        ReasonCase{"AccessDenied", false, AccessDenied, std::errc::permission_denied, "Zugriff verweigert"}),
    CaseName);

} // namespace
} // namespace trelvani::test
