#pragma once
// What the tests of the share route share: the server of run-smb-session.sh, which provides it, a
// session bus with GVfs, a private HOME and these settings:
//   TRELVANI_SMB_URL            smb://127.0.0.1:PORT/share
//   TRELVANI_SMB_USER           the share's user
//   TRELVANI_SMB_PASSWORD_FILE  a file of mode 0600 that holds the user's password
//   TRELVANI_SMB_SHARE_DIR      the shared folder as the server sees it
// The route covers the server's own folder (its paths then name the same files on both sides).
#include "platform/FileCopy.h"
#include "platform/NetworkDrive.h"
#include "platform/ShareRoute.h"
#include "platform/TargetSide.h"
#include "tests/support/Files.h"
#include "tests/support/TempTree.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trelvani::test::route {

namespace fs = std::filesystem;
using platform::FileTime;
using platform::native::FileState;
using platform::native::TargetFile;
using platform::native::TargetFolder;

inline constexpr auto Timeout = std::chrono::milliseconds(10000);
inline constexpr const char* Tag = "ROUTE1";

inline std::string Env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        throw std::runtime_error(std::string(name) + " is not set: run this test through run-smb-session.sh");
    return value;
}

inline int PortOf(const std::string& url) {
    const auto colon = url.find(':', 6);
    return std::stoi(url.substr(colon + 1));
}

inline FileTime TimeOf(const fs::path& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0)
        return {};
    return {st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
}

// What the server's folder holds: each name (folders end in "/") with its content.
inline std::map<std::string, std::string> Held(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = test::Utf8(entry.path().filename());
        out[entry.is_directory() ? name + "/" : name] =
            entry.is_directory() ? "" : test::ReadFile(entry.path());
    }
    return out;
}

inline std::string Pattern(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(generator());
    return out;
}

// A time with a fraction that whole seconds or milliseconds would lose.
inline FileState SourceTimes(std::int64_t seconds) {
    FileState source;
    source.modified = {seconds, 123456789};
    source.accessed = {seconds + 1000, 987654321};
    return source;
}

// The time as the server keeps what the library sets: microseconds.
inline FileTime Micro(const FileTime& time) {
    return {time.seconds, time.nanoseconds / 1000 * 1000};
}

class ShareRoute : public ::testing::Test {
protected:
    void SetUp() override {
        url = Env("TRELVANI_SMB_URL");
        user = Env("TRELVANI_SMB_USER");
        shareDir = Env("TRELVANI_SMB_SHARE_DIR");
        password = test::ReadFile(Env("TRELVANI_SMB_PASSWORD_FILE"));
        for (const auto& entry : fs::directory_iterator(shareDir))
            fs::remove_all(entry.path());
        route = open(url);
        ASSERT_TRUE(route);
    }

    std::shared_ptr<platform::ShareRoute> open(const std::string& address) {
        std::string why;
        auto made = platform::OpenShareRoute(address, user, password, {shareDir}, Timeout, &why);
        EXPECT_TRUE(made) << why;
        return made;
    }
    // A folder on the server's side, the share's user's as if the server had made it.
    fs::path serverFolder(const std::string& relative) const {
        const fs::path folder = fs::path(shareDir) / test::FromUtf8(relative);
        fs::create_directories(folder);
        struct stat owner {};
        stat(shareDir.c_str(), &owner);
        for (fs::path p = folder; p != fs::path(shareDir); p = p.parent_path())
            EXPECT_EQ(chown(p.c_str(), owner.st_uid, owner.st_gid), 0);
        return folder;
    }
    std::string target(const std::string& relative) const { return shareDir + "/" + relative; }

    // What the safe copy does on its target side: a temporary file beside the target, filled, its time
    // set, finished and renamed over the target.
    std::error_code copy(const platform::ShareRoute& through, const std::string& path,
                         const std::string& content, const FileState& times) const {
        const auto folder = through.folder(path);
        if (auto error = folder->error())
            return error;
        const std::string temp = platform::CopyTempName(folder->leaf(), Tag);
        std::unique_ptr<TargetFile> file;
        if (auto error = folder->create(temp, true, file))
            return error;
        constexpr std::size_t Piece = 100000;
        for (std::size_t at = 0; at < content.size(); at += Piece)
            if (auto error = file->write(content.data() + at, std::min(Piece, content.size() - at),
                                         static_cast<std::int64_t>(at)))
                return error;
        if (auto error = file->setTimes(times))
            return error;
        if (auto error = file->finishBeforeRename())
            return error;
        return folder->renameOver(temp, folder->leaf());
    }

    std::string readBack(TargetFile& file, std::size_t chunk) const {
        EXPECT_FALSE(file.startReadBack());
        std::string out;
        std::vector<char> buffer(chunk);
        for (std::ptrdiff_t n; (n = file.read(buffer.data(), buffer.size())) != 0;) {
            if (n < 0) {
                ADD_FAILURE() << file.readError().message();
                break;
            }
            out.append(buffer.data(), static_cast<std::size_t>(n));
        }
        return out;
    }

    std::string url, user, shareDir, password;
    std::shared_ptr<platform::ShareRoute> route;
};

// The safe copy itself, through CopyControl::route: its whole order of steps on the share.
class ShareRouteCopy : public ShareRoute {
protected:
    // A local source with a time that has a fraction.
    std::string source(const std::string& name, const std::string& content, std::int64_t seconds) {
        const fs::path file = local.file(name, content);
        const timespec times[2] = {{seconds, 5000}, {seconds, 987654321}};
        EXPECT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        return file.string();
    }
    platform::CopyControl control(const platform::ShareRoute& through) {
        platform::CopyControl c;
        c.tag = Tag;
        c.memo = &memo;
        c.route = &through;
        return c;
    }
    // Fills, reads back and compares, commits.
    static std::error_code copyWhole(platform::SafeCopy& copy, const std::string& content) {
        if (copy.error())
            return copy.error();
        bool changed = false;
        if (auto error = copy.fill(changed))
            return error;
        if (changed)
            return std::make_error_code(std::errc::resource_unavailable_try_again);
        if (auto error = copy.startReadBack())
            return error;
        std::string back;
        std::vector<char> buffer(1 << 20);
        for (std::ptrdiff_t n; (n = copy.read(buffer.data(), buffer.size())) != 0;) {
            if (n < 0)
                return copy.readError();
            back.append(buffer.data(), static_cast<std::size_t>(n));
        }
        if (back != content)
            return std::make_error_code(std::errc::io_error);
        return copy.commit();
    }

    test::TempTree local;
    platform::CopyMemo memo;
};

} // namespace trelvani::test::route
