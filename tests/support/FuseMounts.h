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

// The backing folder passed through slow_fuse.py: each write call waits writeDelayMs first (the
// kernel hands over at most 128 KiB per call), and opening or creating a file whose name begins
// with "block-" waits openBlockMs, while other calls go on.
class SlowMount : public FuseMount {
public:
    SlowMount(const std::filesystem::path& backing, const std::filesystem::path& folder, int writeDelayMs,
              int openBlockMs);
    ~SlowMount();
};

} // namespace trelvani::test
