// A share route over libsmbclient: the copies write to the server through connections of the
// program's own, one per file open on it, instead of through the folder where GVfs mounted the share.
//
// Each context of the library is one connection to the server. A file holds its context while it is
// open (an SMBCFILE belongs to the context that opened it); a call on a folder takes one for that call.
// Contexts are kept for the next caller and a new one is made whenever none is free, so no caller
// waits for another's file to close. The calls themselves take turns (SmbLibrary.h).
#include "platform/NetworkDrive.h"
#include "platform/ShareRoute.h"
#include "platform/TargetSide.h"
#include "platform/posix/SmbLibrary.h"

#include "platform/Reasons.h"

#include <libsmbclient.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace trelvani::platform {

namespace {

using native::FileState;
using posix::SmbCredentials;
using posix::SmbLibraryTurn;

// Contexts kept for reuse beyond those in use; each is a connection (and a process of a Samba server).
constexpr std::size_t KeptContexts = 8;
// Removals that failed and are tried again, at most.
constexpr std::size_t KeptLeftovers = 1024;

std::error_code Errno(int error) {
    return {error ? error : EIO, std::generic_category()};
}

// A name the server will not take arrives as EINVAL: Samba answers NT_STATUS_OBJECT_NAME_INVALID for
// ? * : | < > " and control characters, and for a name longer than its file system keeps.
std::error_code NameError(int error) {
    if (error == EINVAL)
        return std::make_error_code(std::errc::illegal_byte_sequence);
    return Errno(error);
}

void Fill(const struct stat& st, FileState& state) {
    state.size = st.st_size;
    state.modified = {st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
    state.accessed = {st.st_atim.tv_sec, static_cast<std::int32_t>(st.st_atim.tv_nsec)};
    state.device = static_cast<std::uint64_t>(st.st_dev);
    state.bits = st.st_mode;
    state.plain = S_ISREG(st.st_mode);
    state.folder = S_ISDIR(st.st_mode);
}

// The server keeps times in steps of 100 ns; the library sets them in microseconds.
timeval Micro(const FileTime& time) {
    return {static_cast<time_t>(time.seconds), static_cast<suseconds_t>(time.nanoseconds / 1000)};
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

class SmbRoute;

// A context of the route, taken for one call or for as long as a file is open on it; given back when
// it goes.
class Lease {
public:
    Lease() = default;
    Lease(const SmbRoute* route, SMBCCTX* context)
        : route_(route)
        , context_(context) {}
    Lease(Lease&& other) noexcept
        : route_(other.route_)
        , context_(std::exchange(other.context_, nullptr)) {}
    Lease& operator=(Lease&& other) noexcept {
        if (this != &other) {
            reset();
            route_ = other.route_;
            context_ = std::exchange(other.context_, nullptr);
        }
        return *this;
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { reset(); }

    SMBCCTX* get() const { return context_; }
    explicit operator bool() const { return context_ != nullptr; }
    // Not while holding the library's turn: a context beyond those kept is freed here.
    void reset();

private:
    const SmbRoute* route_ = nullptr;
    SMBCCTX* context_ = nullptr;
};

class SmbRoute final : public ShareRoute, public std::enable_shared_from_this<SmbRoute> {
public:
    SmbRoute(std::string base, std::string domain, std::string user, const std::string& password,
             std::vector<std::string> folders, std::chrono::milliseconds timeout)
        : base_(std::move(base))
        , credentials_(std::move(domain), std::move(user), password)
        , folders_(std::move(folders))
        , timeout_(timeout) {}
    ~SmbRoute() override {
        removeLeftovers();
        const auto turn = SmbLibraryTurn();
        for (SMBCCTX* context : idle_)
            posix::FreeSmbContext(context);
    }
    SmbRoute(const SmbRoute&) = delete;
    SmbRoute& operator=(const SmbRoute&) = delete;

    bool covers(const std::string& path) const override { return coveringFolder(path) != nullptr; }
    std::unique_ptr<native::TargetFolder> folder(const std::string& target) const override;

    const std::string& base() const { return base_; }

    // A context to call with: a kept one, else a new one.
    Lease lease(std::error_code& error) const {
        {
            const std::lock_guard<std::mutex> lock(poolMutex_);
            if (!idle_.empty()) {
                SMBCCTX* context = idle_.back();
                idle_.pop_back();
                return Lease(this, context);
            }
        }
        const auto turn = SmbLibraryTurn();
        errno = 0;
        SMBCCTX* context = posix::NewSmbContext(credentials_, timeout_);
        if (!context) {
            error = Errno(errno ? errno : ENOMEM);
            return {};
        }
        return Lease(this, context);
    }
    void giveBack(SMBCCTX* context) const {
        {
            const std::lock_guard<std::mutex> lock(poolMutex_);
            if (idle_.size() < KeptContexts) {
                idle_.push_back(context);
                return;
            }
        }
        const auto turn = SmbLibraryTurn();
        posix::FreeSmbContext(context);
    }

    // A file the route could not remove (the server did not answer): it is removed when the server
    // answers again, before the next copy starts, or when the route goes.
    void removeLater(const std::string& url) const {
        const std::lock_guard<std::mutex> lock(leftoversMutex_);
        if (leftovers_.size() < KeptLeftovers &&
            std::find(leftovers_.begin(), leftovers_.end(), url) == leftovers_.end())
            leftovers_.push_back(url);
    }
    // A new file of ours has that name now: it is not a leftover. Runs make with the lock held, so that
    // no removal of a leftover comes between the file's creation and this.
    template <typename Make> int make(const std::string& url, Make&& made) const {
        const std::lock_guard<std::mutex> lock(leftoversMutex_);
        const int error = made();
        if (!error)
            leftovers_.erase(std::remove(leftovers_.begin(), leftovers_.end(), url), leftovers_.end());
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
    const std::chrono::milliseconds timeout_;
    mutable std::mutex poolMutex_;
    mutable std::vector<SMBCCTX*> idle_;
    mutable std::mutex leftoversMutex_;
    mutable std::vector<std::string> leftovers_;
};

void Lease::reset() {
    if (context_)
        route_->giveBack(std::exchange(context_, nullptr));
}

void SmbRoute::removeLeftovers() const {
    const std::lock_guard<std::mutex> lock(leftoversMutex_);
    if (leftovers_.empty())
        return;
    std::error_code error;
    const Lease lease = this->lease(error);
    if (!lease)
        return;
    const auto turn = SmbLibraryTurn();
    const auto unlink = smbc_getFunctionUnlink(lease.get());
    for (auto left = leftovers_.begin(); left != leftovers_.end();) {
        errno = 0;
        if (unlink(lease.get(), left->c_str()) == 0 || errno == ENOENT) {
            left = leftovers_.erase(left);
        } else if (errno == EBUSY || errno == EACCES || errno == EPERM) {
            ++left; // that one file, for now
        } else {
            break; // the server still does not answer: no wait for each of the others
        }
    }
}

// A copy's temporary file on the server.
class SmbFile final : public native::TargetFile {
public:
    SmbFile(std::shared_ptr<const SmbRoute> route, Lease lease, SMBCFILE* handle, std::string url)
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
        SMBCCTX* const context = lease_.get();
        const auto turn = SmbLibraryTurn();
        errno = 0;
        if (smbc_getFunctionLseek(context)(context, handle_, offset, SEEK_SET) < 0)
            return Errno(errno);
        const auto writeTo = smbc_getFunctionWrite(context);
        while (size > 0) {
            errno = 0;
            const ssize_t n = writeTo(context, handle_, data, size);
            if (n <= 0)
                return n == 0 ? std::make_error_code(std::errc::io_error) : Errno(errno);
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return {};
    }
    std::ptrdiff_t copyFrom(const native::File&, std::int64_t, std::size_t, std::error_code& error) override {
        // The bytes have to pass through the program on their way to the server.
        error = std::make_error_code(std::errc::not_supported);
        return -1;
    }
    std::error_code truncate() override {
        if (!handle_)
            return std::make_error_code(std::errc::bad_file_descriptor);
        SMBCCTX* const context = lease_.get();
        const auto turn = SmbLibraryTurn();
        errno = 0;
        return smbc_getFunctionFtruncate(context)(context, handle_, 0) == 0 ? std::error_code()
                                                                            : Errno(errno);
    }
    std::error_code state(FileState& state) override {
        if (!handle_)
            return std::make_error_code(std::errc::bad_file_descriptor);
        SMBCCTX* const context = lease_.get();
        struct stat st {};
        const auto turn = SmbLibraryTurn();
        errno = 0;
        if (smbc_getFunctionFstat(context)(context, handle_, &st) != 0)
            return Errno(errno);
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
            SMBCCTX* const context = lease.get();
            auto turn = SmbLibraryTurn();
            errno = 0;
            SMBCFILE* handle = smbc_getFunctionOpen(context)(context, url_.c_str(), O_RDONLY, 0);
            const int opened = errno;
            turn.unlock();
            if (!handle)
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
        SMBCCTX* const context = lease_.get();
        const auto turn = SmbLibraryTurn();
        errno = 0;
        // The handle's offset is the one that writes move too: each read says where it starts.
        if (smbc_getFunctionLseek(context)(context, handle_, readOffset_, SEEK_SET) < 0) {
            readError_ = Errno(errno);
            return -1;
        }
        const ssize_t n = smbc_getFunctionRead(context)(context, handle_, buffer, size);
        if (n < 0) {
            readError_ = Errno(errno);
            return -1;
        }
        readOffset_ += n;
        return n;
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
        SMBCCTX* const context = lease.get();
        timeval times[2] = {Micro(times_->accessed), Micro(times_->modified)};
        const auto turn = SmbLibraryTurn();
        errno = 0;
        if (smbc_getFunctionUtimes(context)(context, url_.c_str(), times) != 0)
            return Errno(errno);
        timesSet_ = true;
        return {};
    }
    std::error_code close() override {
        if (!handle_)
            return {};
        SMBCCTX* const context = lease_.get();
        int error = 0;
        {
            const auto turn = SmbLibraryTurn();
            errno = 0;
            // The handle is not ours to use again, whatever the answer.
            if (smbc_getFunctionClose(context)(context, std::exchange(handle_, nullptr)) != 0)
                error = errno ? errno : EIO;
        }
        lease_.reset();
        return error ? Errno(error) : std::error_code();
    }
    const native::File* systemFile() const override { return nullptr; }

private:
    std::shared_ptr<const SmbRoute> route_;
    Lease lease_;
    SMBCFILE* handle_ = nullptr;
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
        SMBCCTX* const context = lease.get();
        SMBCFILE* handle = nullptr;
        const int made = route_->make(url, [&] {
            const auto turn = SmbLibraryTurn();
            errno = 0;
            handle = smbc_getFunctionOpen(context)(context, url.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            return handle ? 0 : (errno ? errno : EIO);
        });
        if (!handle)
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
            if (lease) {
                const auto turn = SmbLibraryTurn();
                errno = 0;
                if (smbc_getFunctionUnlink(lease.get())(lease.get(), url.c_str()) != 0)
                    failed = errno ? errno : EIO;
            } else {
                failed = error.value();
            }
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
        SMBCCTX* const context = lease.get();
        const auto turn = SmbLibraryTurn();
        struct stat st {};
        if (smbc_getFunctionStat(context)(context, toUrl.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return std::make_error_code(std::errc::is_a_directory);
        errno = 0;
        if (smbc_getFunctionRename(context)(context, fromUrl.c_str(), context, toUrl.c_str()) == 0)
            return {};
        // EEXIST: the file of the new name could not be deleted, another client has it open.
        if (errno == EEXIST)
            return std::make_error_code(std::errc::device_or_resource_busy);
        return NameError(errno);
    }
    std::error_code stateOf(const std::string& name, FileState& state) const override {
        std::error_code error;
        const std::string url = urlOf(name, error);
        if (error)
            return error;
        const Lease lease = route_->lease(error);
        if (!lease)
            return error;
        struct stat st {};
        const auto turn = SmbLibraryTurn();
        errno = 0;
        if (smbc_getFunctionStat(lease.get())(lease.get(), url.c_str(), &st) != 0)
            return Errno(errno);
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
        timeval times[2] = {Micro(source.accessed), Micro(source.modified)};
        const auto turn = SmbLibraryTurn();
        errno = 0;
        return smbc_getFunctionUtimes(lease.get())(lease.get(), url.c_str(), times) == 0 ? std::error_code()
                                                                                         : Errno(errno);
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

    // Once, to tell a refused login from a good one before any copy relies on it; the context stays
    // for the first copy.
    std::error_code error;
    const Lease lease = route->lease(error);
    if (!lease) {
        Say(why, "die SMB-Client-Bibliothek konnte nicht starten: " + ReasonText(error));
        return nullptr;
    }
    int opened = 0;
    {
        SMBCCTX* const context = lease.get();
        const auto turn = SmbLibraryTurn();
        errno = 0;
        if (SMBCFILE* folder = smbc_getFunctionOpendir(context)(context, route->base().c_str()))
            smbc_getFunctionClosedir(context)(context, folder);
        else
            opened = errno ? errno : EIO;
    }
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
