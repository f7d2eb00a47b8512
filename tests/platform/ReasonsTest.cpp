// The German reasons for real errors: each situation is made for real (a full tmpfs, a read-only bind
// mount, a FAT image, another user), the copy's own call fails in it, and the reason of its error is
// what the user reads.
#include "platform/Reasons.h"
#include "platform/FileCopy.h"
#include "tests/support/FuseMounts.h"
#include "tests/support/TempTree.h"
#include "tests/support/Unprivileged.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace trelvani {
namespace {

namespace fs = std::filesystem;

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

// What a case has made; everything goes when the case ends, mounts first.
struct Scene {
    test::TempTree tree;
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

std::error_code CopyInto(const Scene& scene, const fs::path& target) {
    return platform::CopyFileReplacing(scene.source.string(), target.string());
}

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
    auto* fat = scene.keep(std::make_shared<test::FatMount>(scene.tree.path("stick")));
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
    const std::string number = test::RunUnprivileged(
        [&] { return std::to_string(platform::CopyFileReplacing(source, target.string()).value()); });
    return {std::stoi(number), std::generic_category()};
}

std::error_code SourceNotFound(Scene& scene) {
    scene.source = scene.tree.path("fehlt.txt");
    return CopyInto(scene, scene.tree.folder("ziel") / "kopie.txt");
}

struct ReasonCase {
    const char* name;
    bool needsRoot;
    std::function<std::error_code(Scene&)> fail;
    std::errc expected;
    const char* reason;
};

class Reasons : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(Reasons, OfARealFailureAreGerman) {
    const ReasonCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    Scene scene;
    scene.source = scene.tree.file("quelle.txt", std::string(256 * 1024, 'q'));
    fs::permissions(scene.source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::others_read);
    const std::error_code error = c.fail(scene);
    if (!scene.skip.empty())
        GTEST_SKIP() << scene.skip;
    ASSERT_TRUE(scene.failure.empty()) << scene.failure;
    EXPECT_EQ(error, std::make_error_code(c.expected)) << error.message();
    EXPECT_EQ(platform::ReasonText(error), c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Copy, Reasons,
    ::testing::Values(
        ReasonCase{"FullMedium", true, FullMedium, std::errc::no_space_on_device, "Datenträger voll"},
        ReasonCase{"WriteProtectedMedium", true, WriteProtectedMedium, std::errc::read_only_file_system,
                   "Datenträger ist schreibgeschützt"},
        ReasonCase{"NameTheFatMediumRefuses", true, NameTheFatMediumRefuses,
                   std::errc::operation_not_permitted,
                   "Vorgang nicht erlaubt, z. B. ein auf diesem Datenträger unzulässiger Name"},
        ReasonCase{"NameTooLong", false, NameTooLong, std::errc::filename_too_long, "Name zu lang"},
        ReasonCase{"AccessDenied", false, AccessDenied, std::errc::permission_denied, "Zugriff verweigert"},
        ReasonCase{"SourceNotFound", false, SourceNotFound, std::errc::no_such_file_or_directory,
                   "Datei oder Ordner nicht gefunden"}),
    [](const ::testing::TestParamInfo<ReasonCase>& info) { return std::string(info.param.name); });

// A reason the table does not hold is the system's own text, not an empty one.
TEST(Reasons, OutsideTheTableAreTheSystemsOwn) {
    const std::error_code error(EDOM, std::generic_category());
    EXPECT_EQ(platform::ReasonText(error), error.message());
}

} // namespace
} // namespace trelvani
