/*
 * Carries out file operations on an SMB server through the functions that a libsmbclient context
 * supplies. A caller gets the object from its factory, opens a file for a numeric handle and
 * passes that number to later calls, while other operations name their target by URL. Calls into
 * the library follow one pattern: take the library's turn, clear errno, call, and turn a failure
 * into an errno value. The table from handles to library files is looked up before the turn is
 * taken, so it relies on there being one caller at a time.
 */
#include "platform/posix/SmbContextCalls.h"

#include <libsmbclient.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace trelvani::platform::posix {

namespace {

// The library leaves errno unset on some failures.
int Failed() {
    // A plain errno of 0 would read as success to the caller, hence EIO. This works only because
    // each method clears errno before its library call; otherwise an older error could be
    // reported.
    return errno ? errno : EIO;
}

SmbTime TimeOf(const timespec& time) {
    return {static_cast<std::int64_t>(time.tv_sec), static_cast<std::uint32_t>(time.tv_nsec)};
}

void Fill(const struct stat& st, SmbState& state) {
    state.size = st.st_size;
    state.modified = TimeOf(st.st_mtim);
    state.accessed = TimeOf(st.st_atim);
    state.device = static_cast<std::uint64_t>(st.st_dev);
    state.mode = st.st_mode;
}

// The server keeps times in steps of 100 ns; the library sets them in microseconds.
timeval Micro(const SmbTime& time) {
    // Division drops what is below a microsecond: 123456789 ns becomes 123456 µs. A time read back
    // after setTimes can therefore differ from the one passed in.
    return {static_cast<time_t>(time.seconds), static_cast<suseconds_t>(time.nanoseconds / 1000)};
}

} // namespace

std::unique_ptr<SmbContextCalls> SmbContextCalls::Make(const SmbCredentials& credentials,
                                                       std::chrono::milliseconds timeout, int& error) {
    const auto turn = SmbLibraryTurn();
    errno = 0;
    SMBCCTX* const context = NewSmbContext(credentials, timeout);
    if (!context) {
        // error is written only on this path, so a caller should look at the returned pointer
        // first.
        error = errno ? errno : ENOMEM;
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<SmbContextCalls>(new SmbContextCalls(context));
}

SmbContextCalls::~SmbContextCalls() {
    // Freeing the context is library work too, so the turn is held until it is done.
    const auto turn = SmbLibraryTurn();
    FreeSmbContext(context_);
}

SMBCFILE* SmbContextCalls::fileOf(SmbHandle handle) const {
    // Handles start at 1, so 0 never names a file. A number past the table or a closed slot gives
    // null, which the methods answer with EBADF.
    return handle >= 1 && handle <= files_.size() ? files_[handle - 1] : nullptr;
}

int SmbContextCalls::open(const std::string& url, int flags, unsigned mode, SmbHandle& handle) {
    const auto turn = SmbLibraryTurn();
    errno = 0;
    SMBCFILE* const file = smbc_getFunctionOpen(context_)(context_, url.c_str(), flags, mode_t(mode));
    if (!file)
        return Failed();
    // The lowest free slot is reused, so the table grows no larger than the most files open at
    // once. With slots 0 and 2 in use, the new file goes into slot 1 and gets handle 2. An old
    // number can thus come to mean another file after a close.
    std::size_t slot = 0;
    while (slot < files_.size() && files_[slot])
        ++slot;
    if (slot == files_.size())
        files_.push_back(nullptr);
    files_[slot] = file;
    handle = static_cast<SmbHandle>(slot + 1);
    return 0;
}

int SmbContextCalls::write(SmbHandle handle, const char* data, std::size_t size, std::int64_t offset) {
    SMBCFILE* const file = fileOf(handle);
    if (!file)
        return EBADF;
    const auto turn = SmbLibraryTurn();
    errno = 0;
    // One seek is enough for the whole loop, as each write moves the file's offset on by what it
    // wrote.
    if (smbc_getFunctionLseek(context_)(context_, file, offset, SEEK_SET) < 0)
        return Failed();
    const auto writeTo = smbc_getFunctionWrite(context_);
    while (size > 0) {
        errno = 0;
        const ssize_t n = writeTo(context_, file, data, size);
        // A short write continues with the rest: if 60 of 100 bytes went out, the next round sends
        // the last 40. A write of 0 bytes counts as an error, or the loop might never end.
        if (n <= 0)
            return n == 0 ? EIO : Failed();
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int SmbContextCalls::read(SmbHandle handle, char* buffer, std::size_t size, std::int64_t offset,
                          std::size_t& got) {
    // Reset before anything can fail, because the helper process builds its reply from got without
    // checking the error first.
    got = 0;
    SMBCFILE* const file = fileOf(handle);
    if (!file)
        return EBADF;
    const auto turn = SmbLibraryTurn();
    errno = 0;
    // The handle's offset is the one that writes move too: each read says where it starts.
    if (smbc_getFunctionLseek(context_)(context_, file, offset, SEEK_SET) < 0)
        return Failed();
    const ssize_t n = smbc_getFunctionRead(context_)(context_, file, buffer, size);
    if (n < 0)
        return Failed();
    // This may be fewer bytes than asked for; unlike write, there is no loop to fill the buffer.
    got = static_cast<std::size_t>(n);
    return 0;
}

int SmbContextCalls::truncate(SmbHandle handle, std::int64_t size) {
    SMBCFILE* const file = fileOf(handle);
    if (!file)
        return EBADF;
    const auto turn = SmbLibraryTurn();
    errno = 0;
    return smbc_getFunctionFtruncate(context_)(context_, file, size) == 0 ? 0 : Failed();
}

int SmbContextCalls::fileState(SmbHandle handle, SmbState& state) {
    SMBCFILE* const file = fileOf(handle);
    if (!file)
        return EBADF;
    struct stat st {};
    const auto turn = SmbLibraryTurn();
    errno = 0;
    if (smbc_getFunctionFstat(context_)(context_, file, &st) != 0)
        return Failed();
    Fill(st, state);
    return 0;
}

int SmbContextCalls::close(SmbHandle handle) {
    SMBCFILE* const file = fileOf(handle);
    if (!file)
        return EBADF;
    // The slot is emptied before the library closes the file, so the handle is invalid even if
    // that close fails, and a second close gets EBADF.
    files_[handle - 1] = nullptr;
    const auto turn = SmbLibraryTurn();
    errno = 0;
    return smbc_getFunctionClose(context_)(context_, file) == 0 ? 0 : Failed();
}

int SmbContextCalls::state(const std::string& url, SmbState& state) {
    struct stat st {};
    const auto turn = SmbLibraryTurn();
    errno = 0;
    if (smbc_getFunctionStat(context_)(context_, url.c_str(), &st) != 0)
        return Failed();
    Fill(st, state);
    return 0;
}

int SmbContextCalls::setTimes(const std::string& url, const SmbTime& accessed, const SmbTime& modified) {
    // The order is fixed by utimes: access time first, then modification time.
    timeval times[2] = {Micro(accessed), Micro(modified)};
    const auto turn = SmbLibraryTurn();
    errno = 0;
    return smbc_getFunctionUtimes(context_)(context_, url.c_str(), times) == 0 ? 0 : Failed();
}

int SmbContextCalls::remove(const std::string& url) {
    const auto turn = SmbLibraryTurn();
    errno = 0;
    return smbc_getFunctionUnlink(context_)(context_, url.c_str()) == 0 ? 0 : Failed();
}

int SmbContextCalls::rename(const std::string& from, const std::string& to) {
    const auto turn = SmbLibraryTurn();
    errno = 0;
    // The library takes a context for each of the two names; both are on this connection.
    return smbc_getFunctionRename(context_)(context_, from.c_str(), context_, to.c_str()) == 0 ? 0 : Failed();
}

int SmbContextCalls::list(const std::string& url) {
    const auto turn = SmbLibraryTurn();
    errno = 0;
    SMBCFILE* const folder = smbc_getFunctionOpendir(context_)(context_, url.c_str());
    if (!folder)
        return Failed();
    // Only the opening decides the answer, so the result of closing is ignored.
    smbc_getFunctionClosedir(context_)(context_, folder);
    return 0;
}

} // namespace trelvani::platform::posix
