#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace trelvani::test {

// A FUSE file system mounted on a folder for the life of the object. The daemon runs in the
// foreground as this process's child, so one that hangs can be killed instead of hanging the test;
// every wait is bounded. Needs root; when nothing could be mounted, ok() is false and why() says why.
class FuseMount {
public:
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    bool ok() const { return mounted_; }
    std::string why() const { return why_; }
    // The mounted folder, canonical.
    const std::filesystem::path& path() const { return path_; }

protected:
    FuseMount() = default;
    ~FuseMount();

    // Creates the folder, starts the daemon and waits until the folder is a mount point.
    void mount(const std::filesystem::path& folder, const std::vector<std::string>& command, int timeoutMs);
    // Unmounts, retrying while busy and detaching lazily as a last resort, and reaps the daemon.
    void unmount();

    std::string why_;

private:
    std::filesystem::path path_;
    bool mounted_ = false;
    int daemon_ = -1;
};

// A FAT file system in an image beside the folder (folder + ".img"), mounted with fusefat: names
// are case-insensitive, times go in 2-second steps, and chmod and fchmod fail with ENOSYS.
class FatMount : public FuseMount {
public:
    explicit FatMount(const std::filesystem::path& folder, int sizeMiB = 16);
    ~FatMount();

private:
    std::filesystem::path image_;
};

// What the medium of a SlowMount does besides passing calls through.
struct SlowMountOptions {
    // Each write call waits this long first (the kernel hands over at most 128 KiB per call).
    int writeDelayMs = 0;
    // Opening or creating a file whose name begins with "block-", or listing such a folder, waits this long.
    int openBlockMs = 0;
    // Each write call to a file whose name contains "flip-" (".flip-a.bin.trelvani-AB12cd" as well as
    // "flip-a.bin") stores its data with the first byte inverted; flipLimit > 0 spoils only the first
    // flipLimit such calls of the mount's life.
    bool flipWrites = false;
    int flipLimit = 0;
    // The control file of hold(), outside the mount; empty: calls are never held. (The explicit
    // initializer keeps GCC 12 from warning about designated initializers that leave it out.)
    std::filesystem::path holdFile{};
    // Outside the mount: each create, write, truncate, chmod, utimens, fsync (or fdatasync), rename
    // and unlink that succeeded is appended as a line "OPERATION\tPATH" ("rename\tOLD\tNEW"), paths as seen
    // in the mount; empty: no log.
    std::filesystem::path callLog{};
    // A rename to a name that begins with it fails with EACCES; empty: none does.
    std::string refuseRenamesTo{};
};

// The backing folder passed through slow_fuse.py, slowed and spoiled as the options say; a call
// that waits holds only itself, other calls go on.
class SlowMount : public FuseMount {
public:
    SlowMount(const std::filesystem::path& backing, const std::filesystem::path& folder, int writeDelayMs,
              int openBlockMs);
    SlowMount(const std::filesystem::path& backing, const std::filesystem::path& folder,
              const SlowMountOptions& options);
    ~SlowMount();

    // From now on every call of the operations named ("rename", "mkdir", "create", "write", "open",
    // ...) waits until the next hold() or release(); a call already waiting goes on once its name
    // is no longer held. Unmounting makes waiting calls fail with EIO. Needs options.holdFile; false
    // when the control file could not be replaced.
    bool hold(const std::vector<std::string>& operations);
    bool release() { return hold({}); }

private:
    std::filesystem::path holdFile_;
};

} // namespace trelvani::test
