// A share route over libsmbclient: the copies write to the server through connections of the
// program's own, instead of through the folder where GVfs mounted the share.
//
// Each connection is a worker process with a context of its own (SmbPool.h), so the calls of the files
// in flight reach the server at once. A file keeps the connection it was opened on while it is open
// (its handle belongs to it); a call on a folder takes one for that call.
#include "platform/NetworkDrive.h"
#include "platform/ShareRoute.h"
#include "platform/TargetSide.h"
#include "platform/posix/SmbLibrary.h"
#include "platform/posix/SmbPool.h"

#include "platform/Reasons.h"

#include <libsmbclient.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace trelvani::platform {

namespace {

using native::FileState;
using posix::SmbCredentials;
using posix::SmbHandle;
using posix::SmbPool;
using posix::SmbState;
using posix::SmbTime;
using Lease = posix::SmbPool::Lease;

// Removals that failed and are tried again, at most.
constexpr std::size_t KeptLeftovers = 1024;

std::error_code Errno(int error) {
    return {error ? error : EIO, std::generic_category()};
}

std::error_code Done(int error) {
    return error ? Errno(error) : std::error_code();
}

// A name the server will not take arrives as EINVAL: Samba answers NT_STATUS_OBJECT_NAME_INVALID for
// ? * : | < > " and control characters, and for a name longer than its file system keeps.
std::error_code NameError(int error) {
    if (error == EINVAL)
        return std::make_error_code(std::errc::illegal_byte_sequence);
    return Errno(error);
}

void Fill(const SmbState& st, FileState& state) {
    state.size = st.size;
    state.modified = {st.modified.seconds, static_cast<std::int32_t>(st.modified.nanoseconds)};
    state.accessed = {st.accessed.seconds, static_cast<std::int32_t>(st.accessed.nanoseconds)};
    state.device = st.device;
    state.bits = st.mode;
    state.plain = S_ISREG(st.mode);
    state.folder = S_ISDIR(st.mode);
}

SmbTime TimeOf(const FileTime& time) {
    return {time.seconds,
            static_cast<std::uint32_t>(std::clamp<std::int32_t>(time.nanoseconds, 0, 999999999))};
}

// One name of a path as a segment of the address. The library decodes the address and takes a
// backslash in a name for the server's separator, so such a name is refused here, as are names that
// would step elsewhere.
std::optional<std::string> Segment(const std::string& name, std::error_code& error) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        error = std::make_error_code(std::errc::invalid_argument);
        return std::nullopt;
    }
    if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) {
        error = std::make_error_code(std::errc::illegal_byte_sequence);
        return std::nullopt;
    }
    std::string source = name;
    std::string out(name.size() * 3 + 1, '\0');
    if (smbc_urlencode(out.data(), source.data(), int(out.size())) < 0) {
        error = std::make_error_code(std::errc::filename_too_long);
        return std::nullopt;
    }
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

// A folder without its trailing separators ("/" stays).
std::string Trimmed(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

class SmbRoute final : public ShareRoute, public std::enable_shared_from_this<SmbRoute> {
public:
    SmbRoute(std::string base, std::string domain, std::string user, const std::string& password,
             std::vector<std::string> folders, std::chrono::milliseconds timeout)
        : base_(std::move(base))
        , credentials_(std::move(domain), std::move(user), password)
        , folders_(std::move(folders))
        , pool_(base_, credentials_, timeout) {}
    ~SmbRoute() override { removeLeftovers(); }
    SmbRoute(const SmbRoute&) = delete;
    SmbRoute& operator=(const SmbRoute&) = delete;

    bool covers(const std::string& path) const override { return coveringFolder(path) != nullptr; }
    std::unique_ptr<native::TargetFolder> folder(const std::string& target) const override;

    const std::string& base() const { return base_; }
    const SmbCredentials& credentials() const { return credentials_; }

    // A connection to call with, for one call or for a file open on it.
    Lease lease(std::error_code& error) const {
        int failed = 0;
        Lease lease = pool_.lease(failed);
        if (!lease)
            error = Errno(failed ? failed : ENOMEM);
        return lease;
    }

    // A file the route could not remove (the server did not answer): it is removed when the server
    // answers again, before the next copy starts, or when the route goes.
    void removeLater(const std::string& url) const {
        const std::lock_guard<std::mutex> lock(leftoversMutex_);
        if (leftovers_.size() < KeptLeftovers &&
            std::find(leftovers_.begin(), leftovers_.end(), url) == leftovers_.end())
            leftovers_.push_back(url);
    }
    // A new file of ours has that name now: it is not a leftover. No removal of leftovers comes between
    // the file's creation and this; files are made at the same time.
    template <typename Make> int make(const std::string& url, Make&& made) const {
        const std::shared_lock<std::shared_mutex> making(makeOrRemove_);
        const int error = made();
        if (!error) {
            const std::lock_guard<std::mutex> lock(leftoversMutex_);
            leftovers_.erase(std::remove(leftovers_.begin(), leftovers_.end(), url), leftovers_.end());
        }
        return error;
    }
    void removeLeftovers() const;

private:
    const std::string* coveringFolder(const std::string& path) const {
        const std::string* best = nullptr;
        for (const std::string& folder : folders_) {
            const bool inside = path.compare(0, folder.size(), folder) == 0 &&
                                (path.size() == folder.size() || folder == "/" || path[folder.size()] == '/');
            if (inside && (!best || folder.size() > best->size()))
                best = &folder;
        }
        return best;
    }

    const std::string base_;
    const SmbCredentials credentials_;
    const std::vector<std::string> folders_;
    // After the credentials, which its connections answer with.
    mutable SmbPool pool_;
    mutable std::shared_mutex makeOrRemove_;
    mutable std::mutex leftoversMutex_;
    mutable std::vector<std::string> leftovers_;
};

void SmbRoute::removeLeftovers() const {
    {
        const std::lock_guard<std::mutex> lock(leftoversMutex_);
        if (leftovers_.empty())
            return;
    }
    const std::unique_lock<std::shared_mutex> removing(makeOrRemove_);
    std::vector<std::string> left;
    {
        const std::lock_guard<std::mutex> lock(leftoversMutex_);
        left = leftovers_;
    }
    std::error_code error;
    const Lease lease = this->lease(error);
    if (!lease)
        return;
    std::vector<std::string> removed;
    for (const std::string& url : left) {
        const int failed = lease->remove(url);
        if (!failed || failed == ENOENT)
            removed.push_back(url);
        else if (failed != EBUSY && failed != EACCES && failed != EPERM)
            break; // the server still does not answer: no wait for each of the others
    }
    const std::lock_guard<std::mutex> lock(leftoversMutex_);
    std::erase_if(leftovers_, [&](const std::string& url) {
        return std::find(removed.begin(), removed.end(), url) != removed.end();
    });
}

// A copy's temporary file on the server.
class SmbFile final : public native::TargetFile {
public:
    SmbFile(std::shared_ptr<const SmbRoute> route, Lease lease, SmbHandle handle, std::string url)
        : route_(std::move(route))
        , lease_(std::move(lease))
        , handle_(handle)
        , url_(std::move(url)) {}
    ~SmbFile() override { close(); }
    SmbFile(const SmbFile&) = delete;
    SmbFile& operator=(const SmbFile&) = delete;

    std::error_code write(const char* data, std::size_t size, std::int64_t offset) override {
        if (!handle_)
            return std::make_error_code(std::errc::bad_file_descriptor);
        return Done(lease_->write(handle_, data, size, offset));
    }
    std::ptrdiff_t copyFrom(const native::File&, std::int64_t, std::size_t, std::error_code& error) override {
        // The bytes have to pass through the program on their way to the server.
        error = std::make_error_code(std::errc::not_supported);
        return -1;
    }
    std::error_code truncate() override {
        if (!handle_)
            return std::make_error_code(std::errc::bad_file_descriptor);
        return Done(lease_->truncate(handle_, 0));
    }
    std::error_code state(FileState& state) override {
        if (!handle_)
            return std::make_error_code(std::errc::bad_file_descriptor);
        SmbState st;
        if (const int error = lease_->fileState(handle_, st))
            return Errno(error);
        Fill(st, state);
        return {};
    }
    // The library has no flush call. Each write has been answered by the server when it returns (the
    // library keeps no cache of its own), so what the program can bring about has happened; when the
    // server's disk has it is the server's matter. A read-back reads what the server holds.
    std::error_code flush() override { return {}; }
    std::error_code flushForReadBack() override { return {}; }
    // The server keeps no Unix permission bits for us (only DOS attributes).
    std::error_code setModes(const FileState&) override {
        return std::make_error_code(std::errc::not_supported);
    }
    // Set once the handle is closed: the server stamps a written file with the present at its close.
    std::error_code setTimes(const FileState& source) override {
        times_ = source;
        timesSet_ = false;
        return {};
    }
    std::error_code startReadBack() override {
        readError_ = {};
        readOffset_ = 0;
        if (!handle_) {
            // Closed before its rename: opened again, for reading only.
            std::error_code error;
            Lease lease = route_->lease(error);
            if (!lease)
                return readError_ = error;
            SmbHandle handle = 0;
            if (const int opened = lease->open(url_, O_RDONLY, 0, handle))
                return readError_ = Errno(opened);
            lease_ = std::move(lease);
            handle_ = handle;
        }
        return {};
    }
    std::ptrdiff_t read(char* buffer, std::size_t size) override {
        if (!handle_) {
            readError_ = std::make_error_code(std::errc::bad_file_descriptor);
            return -1;
        }
        // The handle's offset is the one that writes move too: each read says where it starts.
        std::size_t got = 0;
        if (const int error = lease_->read(handle_, buffer, size, readOffset_, got)) {
            readError_ = Errno(error);
            return -1;
        }
        readOffset_ += static_cast<std::int64_t>(got);
        return static_cast<std::ptrdiff_t>(got);
    }
    std::error_code readError() const override { return readError_; }
    // The server refuses to rename a file that is open without delete sharing, which is how the
    // library opens it; and it stamps a written file with the present when its handle closes. So:
    // closed, then the time set by name.
    std::error_code finishBeforeRename() override {
        if (auto error = close())
            return error;
        if (!times_ || timesSet_)
            return {};
        std::error_code error;
        const Lease lease = route_->lease(error);
        if (!lease)
            return error;
        if (const int failed = lease->setTimes(url_, TimeOf(times_->accessed), TimeOf(times_->modified)))
            return Errno(failed);
        timesSet_ = true;
        return {};
    }
    std::error_code close() override {
        if (!handle_)
            return {};
        // The handle is not ours to use again, whatever the answer.
        const int error = lease_->close(std::exchange(handle_, 0));
        lease_.reset();
        return Done(error);
    }
    const native::File* systemFile() const override { return nullptr; }

private:
    std::shared_ptr<const SmbRoute> route_;
    Lease lease_;
    SmbHandle handle_ = 0;
    const std::string url_;
    std::optional<FileState> times_;
    bool timesSet_ = false;
    std::int64_t readOffset_ = 0;
    std::error_code readError_;
};

// The folder of a target on the server, as an address.
class SmbFolder final : public native::TargetFolder {
public:
    SmbFolder(std::shared_ptr<const SmbRoute> route, std::string url, std::string leaf, std::error_code error)
        : route_(std::move(route))
        , url_(std::move(url))
        , leaf_(std::move(leaf))
        , error_(error) {}

    std::error_code error() const override { return error_; }
    const std::string& leaf() const override { return leaf_; }

    std::error_code create(const std::string& name, bool,
                           std::unique_ptr<native::TargetFile>& file) const override {
        // The server gives a new file the rights of its share, whatever is asked.
        std::error_code error;
        const std::string url = urlOf(name, error);
        if (error)
            return error;
        Lease lease = route_->lease(error);
        if (!lease)
            return error;
        SmbHandle handle = 0;
        const int made =
            route_->make(url, [&] { return lease->open(url, O_RDWR | O_CREAT | O_EXCL, 0600, handle); });
        if (made)
            return NameError(made);
        file = std::make_unique<SmbFile>(route_, std::move(lease), handle, url);
        return {};
    }
    bool remove(const std::string& name) const override {
        std::error_code error;
        const std::string url = urlOf(name, error);
        if (error)
            return false;
        int failed = 0;
        {
            const Lease lease = route_->lease(error);
            failed = lease ? lease->remove(url) : error.value();
        }
        if (failed && failed != ENOENT)
            route_->removeLater(url);
        return !failed;
    }
    // The library cannot: when the server refuses a rename onto a file that is there, smbc_rename
    // deletes that file and renames again (measured against Samba: a file of the new name is replaced).
    // The copy then looks for the name itself.
    std::error_code renameKeeping(const std::string&, const std::string&) const override {
        return std::make_error_code(std::errc::not_supported);
    }
    // Not atomic: the library asks the server to rename without replacing and, when a file has the new
    // name, deletes it and asks again. In between the name is missing; a connection lost there leaves
    // the new content under the temporary name and no file of the target's name until the next copy.
    // The library would also delete an empty folder of that name (measured), so a folder is looked
    // for first and refused as the system's rename refuses it.
    std::error_code renameOver(const std::string& from, const std::string& to) const override {
        std::error_code error;
        const std::string fromUrl = urlOf(from, error);
        const std::string toUrl = error ? std::string() : urlOf(to, error);
        if (error)
            return error;
        const Lease lease = route_->lease(error);
        if (!lease)
            return error;
        SmbState st;
        if (lease->state(toUrl, st) == 0 && S_ISDIR(st.mode))
            return std::make_error_code(std::errc::is_a_directory);
        const int failed = lease->rename(fromUrl, toUrl);
        if (!failed)
            return {};
        // EEXIST: the file of the new name could not be deleted, another client has it open.
        if (failed == EEXIST)
            return std::make_error_code(std::errc::device_or_resource_busy);
        return NameError(failed);
    }
    std::error_code stateOf(const std::string& name, FileState& state) const override {
        std::error_code error;
        const std::string url = urlOf(name, error);
        if (error)
            return error;
        const Lease lease = route_->lease(error);
        if (!lease)
            return error;
        SmbState st;
        if (const int failed = lease->state(url, st))
            return Errno(failed);
        Fill(st, state);
        return {};
    }
    std::error_code setTimes(const std::string& name, const FileState& source) const override {
        std::error_code error;
        const std::string url = urlOf(name, error);
        if (error)
            return error;
        const Lease lease = route_->lease(error);
        if (!lease)
            return error;
        return Done(lease->setTimes(url, TimeOf(source.accessed), TimeOf(source.modified)));
    }
    // No GVfs daemon between the program and the server here.
    std::string serverPath(CopyMemo::State&, const std::string&) const override { return {}; }
    // The server keeps a file's time through a rename (measured against Samba).
    CopyMemo::State::RenameTimes renameTimes() const override { return CopyMemo::State::RenameTimes::Kept; }

private:
    std::string urlOf(const std::string& name, std::error_code& error) const {
        if (error_) {
            error = error_;
            return {};
        }
        const auto segment = Segment(name, error);
        return segment ? url_ + "/" + *segment : std::string();
    }

    const std::shared_ptr<const SmbRoute> route_;
    const std::string url_;
    const std::string leaf_;
    const std::error_code error_;
};

std::unique_ptr<native::TargetFolder> SmbRoute::folder(const std::string& target) const {
    removeLeftovers();
    const auto made = [&](std::string url, std::string leaf, std::error_code error) {
        return std::make_unique<SmbFolder>(shared_from_this(), std::move(url), std::move(leaf), error);
    };
    const std::string* covering = coveringFolder(target);
    if (!covering)
        return made({}, {}, std::make_error_code(std::errc::invalid_argument));
    // The path below the covering folder, name by name; an empty name between two separators is none,
    // and a path that ends in a separator names no file.
    const std::string_view rest = std::string_view(target).substr(covering->size());
    if (rest.empty() || rest.back() == '/')
        return made({}, {}, std::make_error_code(std::errc::invalid_argument));
    std::vector<std::string> names;
    for (std::size_t at = 0; at < rest.size();) {
        const std::size_t end = std::min(rest.find('/', at), rest.size());
        if (end > at)
            names.emplace_back(rest.substr(at, end - at));
        at = end + 1;
    }
    std::string url = base_;
    std::error_code error;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        const auto segment = Segment(names[i], error);
        if (!segment)
            return made({}, names.back(), error);
        (url += '/') += *segment;
    }
    std::string leaf = names.back();
    if (!Segment(leaf, error))
        return made({}, std::move(leaf), error);
    return made(std::move(url), std::move(leaf), {});
}

std::string LoggedOnUser() {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return {};
}

void Say(std::string* why, std::string text) {
    if (why)
        *why = std::move(text);
}

} // namespace

std::shared_ptr<ShareRoute> OpenShareRoute(const std::string& remoteName, const std::string& userName,
                                           const std::string& password,
                                           const std::vector<std::string>& folders,
                                           std::chrono::milliseconds timeout, std::string* why) {
    const auto address = SmbAddress(remoteName);
    if (!address) {
        // An address with credentials in it is not repeated.
        Say(why, remoteName.find('@') == std::string::npos ? "kein Name einer Netzwerkfreigabe: " + remoteName
                                                           : "kein Name einer Netzwerkfreigabe");
        return nullptr;
    }
    std::vector<std::string> shown;
    for (const std::string& folder : folders)
        if (!folder.empty() && folder.front() == '/')
            shown.push_back(Trimmed(folder));
    if (shown.empty()) {
        Say(why, "kein lokaler Ordner, in dem die Freigabe erscheint");
        return nullptr;
    }
    // "DOMAIN\user" names the user's domain as well; no user name is the logged-on user.
    std::string domain;
    std::string user = userName;
    if (const auto bs = userName.find('\\'); bs != std::string::npos) {
        domain = userName.substr(0, bs);
        user = userName.substr(bs + 1);
    }
    if (user.empty())
        user = LoggedOnUser();
    auto route = std::make_shared<SmbRoute>(*address, std::move(domain), std::move(user), password,
                                            std::move(shown), timeout);

    // Once, to tell a refused login from a good one before any copy relies on it. On a context of this
    // process: a run that copies nothing starts no worker.
    int started = 0;
    const auto check = posix::SmbContextCalls::Make(route->credentials(), timeout, started);
    if (!check) {
        Say(why, "die SMB-Client-Bibliothek konnte nicht starten: " + ReasonText(Errno(started)));
        return nullptr;
    }
    const int opened = check->list(route->base());
    if (opened == EACCES || opened == EPERM) {
        Say(why, "der Server hat Benutzername oder Passwort abgelehnt");
        return nullptr;
    }
    if (opened) {
        Say(why, "die Freigabe konnte nicht geöffnet werden: " + ReasonText(Errno(opened)));
        return nullptr;
    }
    return route;
}

} // namespace trelvani::platform
