#include "platform/FileCopy.h"

#include "platform/CopyPieces.h"
#include "platform/FileStatus.h"
#include "platform/NativeFile.h"
#include "platform/Paths.h"
#include "platform/ShareRoute.h"
#include "platform/TargetSide.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace trelvani::platform {

using native::FileState;
using RenameTimes = CopyMemo::State::RenameTimes;

namespace {

constexpr std::string_view TempTail = ".trelvani-";
constexpr std::size_t TempTagLength = 6;

bool TagLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::error_code Cancelled() {
    return std::make_error_code(std::errc::operation_canceled);
}

bool IsCancelled(const std::function<bool()>& cancelled) {
    return cancelled && cancelled();
}

// A modification time more than a minute before now.
bool LongPast(const FileTime& time) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return now - time.seconds > 60;
}

// The temporary file beside the target; removed again unless it was renamed over the target, and
// only while the gate lets calls through.
class TempFile {
public:
    explicit TempFile(const native::TargetFolder& folder)
        : folder_(folder) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { discard(); }

    // With a tag, the name is that run's; without, a random one.
    std::error_code make(const std::string& tag, CallGate* gate, bool forCopy) {
        gate_ = gate;
        const GateScope scope(gate_);
        if (!scope)
            return Cancelled();
        std::error_code error;
        for (int attempt = 0; attempt < (tag.empty() ? 100 : 1); ++attempt) {
            name_ = CopyTempName(folder_.leaf(), tag.empty() ? NewCopyTempTag() : tag);
            error = folder_.create(name_, forCopy, file_);
            if (error != std::errc::file_exists)
                break;
        }
        if (error)
            name_.clear();
        return error;
    }
    native::TargetFile& file() const { return *file_; }
    std::error_code closeFile() { return file_ ? file_->close() : std::error_code(); }
    const std::string& name() const { return name_; }
    void release() { name_.clear(); }
    void discard() {
        closeFile();
        if (name_.empty())
            return;
        // After the end of its run nothing is removed: a later run takes the file away.
        const GateScope scope(gate_);
        if (scope)
            folder_.remove(name_);
        name_.clear();
    }

private:
    const native::TargetFolder& folder_;
    CallGate* gate_ = nullptr;
    std::unique_ptr<native::TargetFile> file_;
    std::string name_;
};

// Whether something has the name in the folder (or it cannot be told): a target the run did not look
// for is then not renamed over.
bool NameTaken(const native::TargetFolder& folder, const std::string& name) {
    FileState there;
    return folder.stateOf(name, there) != std::errc::no_such_file_or_directory;
}

} // namespace

CopyMemo::State::State()
    : renameTimes(native::KnownRenameTimes()) {}

CopyMemo::CopyMemo()
    : state_(std::make_unique<State>()) {}

CopyMemo::~CopyMemo() = default;

bool CopyMemo::renameKeepsExistingNames() const {
    return state_->exclusiveRename.load(std::memory_order_relaxed);
}

std::string CopyMemo::serverMount() const {
    return state_->serverRefused.load(std::memory_order_relaxed) ? std::string() : state_->serverMount;
}

bool CopyMemo::noServer() const {
    return state_->serverRefused.load(std::memory_order_relaxed);
}

std::string CopyTempName(std::string_view targetName, std::string_view tag) {
    // A hidden name with a fixed tail, so a leftover is easy to recognise (and to remove later).
    std::string name = ".";
    name.append(targetName.substr(0, 200));
    name.append(TempTail);
    name.append(tag);
    return name;
}

std::optional<std::string> CopyTempTag(std::string_view name) {
    const std::size_t tail = TempTail.size() + TempTagLength;
    if (name.size() < 1 + tail || name[0] != '.' ||
        name.substr(name.size() - tail, TempTail.size()) != TempTail)
        return std::nullopt;
    const std::string_view tag = name.substr(name.size() - TempTagLength);
    if (!std::all_of(tag.begin(), tag.end(), TagLetter))
        return std::nullopt;
    return std::string(tag);
}

std::string NewCopyTempTag() {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string out(TempTagLength, 'x');
    for (char& c : out)
        c = letters[pick(generator)];
    return out;
}

struct SafeCopy::State {
    State(const std::string& target, const CopyControl& c)
        : control(c)
        , target(target)
        , folder(c.route && c.route->covers(target)
                     ? c.route->folder(target)
                     : native::SystemFolder(target, c.root, c.memo ? &c.memo->state() : nullptr))
        , temp(*folder) {}

    CopyMemo::State* memo() const { return control.memo ? &control.memo->state() : nullptr; }

    CopyControl control;
    std::string target;
    native::File in;
    FileState source;
    std::unique_ptr<native::TargetFolder> folder;
    TempFile temp;
    std::error_code error;
    bool filled = false;
    // No kernel copy between these two files once it was refused: plain reads and writes.
    bool kernelCopy = true;
    PieceSize piece;
    std::vector<char> buffer;

    // The steps before the rename (modes, times), made once: a copy flushed with others has had them
    // before its content went to the device.
    bool prepared = false;
    std::error_code prepareError;
    RenameTimes renameTimes = RenameTimes::Unknown;
    FileState kept;
    bool learning = false;
    std::optional<std::string> server;
    // The content reached the device together with other copies' (FlushTogether), or why it did not.
    bool flushed = false;
    std::error_code flushError;
    // What went wrong in finishAhead().
    std::error_code aheadError;

    // The replaced target as kept at control.keepReplacedAt: linked there, or moved (and to be moved
    // back if the new copy does not take its place).
    enum class Kept { No, Linked, Moved };
    Kept keptAside = Kept::No;
    std::unique_ptr<native::Folder> keptFolder;

    std::error_code keepReplaced();
    void takeBackReplaced();
    std::error_code copyPieces(std::int64_t size, std::int64_t& copied);
    const std::string& serverPath();
    std::error_code prepare();
    std::error_code commitThroughServer(const std::string& serverPath);
};

SafeCopy::SafeCopy(const std::string& source, const std::string& target, const CopyControl& control)
    : state_(std::make_unique<State>(target, control)) {
    State& s = *state_;
    if ((s.error = native::OpenSource(source, s.in, s.source)))
        return;
    if ((s.error = s.folder->error()))
        return;
    s.error = s.temp.make(control.tag, control.gate, true);
}

SafeCopy::~SafeCopy() = default;

std::error_code SafeCopy::error() const {
    return state_->error;
}

bool SafeCopy::sourceHasAttributesToClear() const {
    return !state_->error && native::HasAttributesToClear(state_->source);
}

std::error_code SafeCopy::State::keepReplaced() {
    if (control.keepReplacedAt.empty() || keptAside != Kept::No)
        return {};
    const GateScope scope(control.gate);
    if (!scope)
        return Cancelled();
    // Through the system's own folders, also on a share the copies reach otherwise: a rename on the
    // medium is all it takes.
    const native::Folder targetFolder(target, control.root);
    if (auto error = targetFolder.error())
        return error;
    FileState there;
    if (targetFolder.stateOf(targetFolder.leaf(), there) == std::errc::no_such_file_or_directory)
        return {}; // nothing to keep
    const std::string& keepAt = control.keepReplacedAt;
    const std::size_t separator = keepAt.find_last_of(PathSeparator);
    if (separator == std::string::npos)
        return std::make_error_code(std::errc::invalid_argument);
    if (auto error = MakeFolderWithParents(keepAt.substr(0, separator), control.root, control.gate))
        return error;
    keptFolder = std::make_unique<native::Folder>(keepAt, control.root);
    if (auto error = keptFolder->error())
        return error;
    std::error_code error = targetFolder.linkInto(targetFolder.leaf(), *keptFolder, keptFolder->leaf());
    if (!error) {
        keptAside = Kept::Linked;
        return {};
    }
    if (error != std::errc::not_supported)
        return error;
    if ((error = targetFolder.moveInto(targetFolder.leaf(), *keptFolder, keptFolder->leaf())))
        return error;
    keptAside = Kept::Moved;
    return {};
}

void SafeCopy::State::takeBackReplaced() {
    if (keptAside != Kept::Moved)
        return;
    const GateScope scope(control.gate);
    const native::Folder targetFolder(target, control.root);
    if (scope && !targetFolder.error() &&
        !keptFolder->moveInto(keptFolder->leaf(), targetFolder, targetFolder.leaf()))
        keptAside = Kept::No;
}

std::error_code SafeCopy::State::copyPieces(std::int64_t size, std::int64_t& copied) {
    native::TargetFile& out = temp.file();
    copied = 0;
    CopyMemo::State* const m = memo();
    if (m && m->noKernelCopyFrom.load(std::memory_order_relaxed) == source.device)
        kernelCopy = false;
    while (copied < size && kernelCopy) {
        if (IsCancelled(control.cancelled))
            return Cancelled();
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size - copied, piece.next()));
        std::ptrdiff_t n;
        std::error_code error;
        {
            const GateScope scope(control.gate);
            if (!scope)
                return Cancelled();
            n = out.copyFrom(in, copied, want, error);
        }
        piece.done();
        if (n > 0) {
            copied += n;
            if (control.moved)
                control.moved(n);
        } else if (n == 0) {
            return {}; // the source ended early
        } else if (error == std::errc::not_supported) {
            kernelCopy = false;
            if (m)
                m->noKernelCopyFrom.store(source.device, std::memory_order_relaxed);
        } else {
            return error;
        }
    }
    if (copied >= size)
        return {};

    if (buffer.empty())
        buffer.resize(1024 * 1024);
    while (copied < size) {
        if (IsCancelled(control.cancelled))
            return Cancelled();
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>({size - copied, static_cast<std::int64_t>(buffer.size()),
                                    static_cast<std::int64_t>(piece.next())}));
        std::error_code error;
        const std::ptrdiff_t n = native::ReadAt(in, buffer.data(), want, copied, error);
        if (n == 0)
            return {}; // the source ended early
        if (n < 0)
            return error;
        {
            const GateScope scope(control.gate);
            if (!scope)
                return Cancelled();
            if (auto written = out.write(buffer.data(), static_cast<std::size_t>(n), copied))
                return written;
        }
        copied += n;
        piece.done();
        if (control.moved)
            control.moved(n);
    }
    return {};
}

std::error_code SafeCopy::fill(bool& sourceChanged) {
    State& s = *state_;
    sourceChanged = false;
    if (s.error)
        return s.error;
    if (s.filled) {
        // Another attempt starts from an empty file and the source as it is now.
        const GateScope scope(s.control.gate);
        if (!scope)
            return Cancelled();
        if (auto error = s.temp.file().truncate())
            return error;
        if (auto error = native::StateOf(s.in, s.source))
            return error;
    }
    s.filled = true;
    const std::int64_t size = s.source.size;
    std::int64_t copied = 0;
    const std::error_code error = s.copyPieces(size, copied);
    // A whole copy may wait a while for its commit, beside dozens of others: it keeps no buffer.
    std::vector<char>().swap(s.buffer);
    if (error)
        return error;
    FileState after;
    if (auto error = native::StateOf(s.in, after))
        return error;
    sourceChanged = copied != size || after.size != s.source.size || after.modified != s.source.modified;
    return {};
}

std::error_code SafeCopy::startReadBack() {
    State& s = *state_;
    if (s.error)
        return s.error;
    {
        // The data goes to the device first; the reads past the cache then fetch it from there.
        const GateScope scope(s.control.gate);
        if (!scope)
            return Cancelled();
        if (auto error = s.temp.file().flushForReadBack())
            return error;
    }
    return s.temp.file().startReadBack();
}

std::ptrdiff_t SafeCopy::read(char* buffer, std::size_t size) {
    if (state_->error)
        return -1;
    return state_->temp.file().read(buffer, size);
}

std::error_code SafeCopy::readError() const {
    return state_->error ? state_->error : state_->temp.file().readError();
}

void SafeCopy::replaceExisting() {
    state_->control.replaces = true;
    state_->control.lookedAt = true;
}

std::int64_t SafeCopy::bytesHeld() const {
    const State& s = *state_;
    FileState held;
    if (s.error || s.temp.name().empty() || s.temp.file().state(held))
        return 0;
    return held.size;
}

bool SafeCopy::canCommitAgain() const {
    const State& s = *state_;
    // What failed ahead or in a flush with others is answered again by every commit.
    return !s.error && !s.flushError && !s.aheadError && !s.temp.name().empty();
}

// A medium's server (GVfs) makes a rename through its mounted folder look at both names first and reads
// a file back after a time set by path: on a share 14 requests to the server for the two. The server
// itself does them in 6.
std::error_code SafeCopy::State::commitThroughServer(const std::string& serverPath) {
    const std::string& leaf = folder->leaf();
    const GateScope scope(control.gate);
    if (!scope)
        return Cancelled();
    if (!control.lookedAt && NameTaken(*folder, leaf))
        return std::make_error_code(std::errc::file_exists);
    // Closed first: a server stamps a written file with the present when its handle closes, which would
    // undo a time set before.
    if (control.replaces)
        if (auto error = temp.file().flush())
            return error;
    if (auto closed = temp.closeFile())
        return closed;
    if (control.replaces)
        if (auto kept = keepReplaced())
            return kept;
    const std::error_code error =
        native::ServerSetTimeAndRename(serverPath, source.modified.seconds, leaf, control.replaces);
    if (error != std::errc::not_supported && error != std::errc::illegal_byte_sequence) {
        if (!error)
            temp.release();
        else
            takeBackReplaced();
        return error;
    }
    // No server to talk to: the mount's folder does it, for this copy and the run's further ones.
    if (error == std::errc::not_supported)
        memo()->serverRefused.store(true, std::memory_order_relaxed);
    if (auto renamed = folder->renameOver(temp.name(), leaf)) {
        takeBackReplaced();
        return renamed;
    }
    temp.release();
    folder->setTimes(leaf, source);
    return {};
}

const std::string& SafeCopy::State::serverPath() {
    if (!server) {
        CopyMemo::State* const m = memo();
        server = m && source.modified.seconds >= 0 ? folder->serverPath(*m, temp.name()) : std::string();
    }
    return *server;
}

std::error_code SafeCopy::State::prepare() {
    if (prepared)
        return prepareError;
    prepared = true;
    CopyMemo::State* const m = memo();
    renameTimes = folder->renameTimes();
    if (renameTimes == RenameTimes::Unknown)
        renameTimes = m ? m->renameTimes.load(std::memory_order_relaxed) : native::KnownRenameTimes();
    const GateScope scope(control.gate);
    if (!scope)
        return prepareError = Cancelled();
    if (!(m && m->noModes.load(std::memory_order_relaxed))) {
        if (const auto error = temp.file().setModes(source)) {
            if (error != std::errc::not_supported)
                return prepareError = error;
            if (m)
                m->noModes.store(true, std::memory_order_relaxed);
        }
    }
    // Where a rename stamps the file anew, the time is set after it instead. What the medium kept of
    // the time before the rename: after it, a different time means the rename stamped the file; the
    // same one means it keeps times only when that time lies long past, so that a stamp of the present
    // cannot be mistaken for it.
    if (serverPath().empty()) {
        if (renameTimes != RenameTimes::Lost)
            if (auto error = temp.file().setTimes(source))
                return prepareError = error;
        learning = renameTimes == RenameTimes::Unknown && m && !temp.file().state(kept);
    }
    return {};
}

bool SafeCopy::canFlushTogether() const {
    State& s = *state_;
    if (s.error || s.temp.name().empty() || !s.serverPath().empty() || !s.temp.file().systemFile())
        return false;
    // A new name is flushed too where the medium cannot rename without replacing: the plain rename
    // could meet a file that came meanwhile.
    const CopyMemo::State* const m = s.memo();
    return s.control.replaces ||
           (s.control.lookedAt && m && m->noExclusiveRename.load(std::memory_order_relaxed));
}

void FlushTogether(const std::vector<SafeCopy*>& copies) {
    std::vector<SafeCopy::State*> ready;
    std::vector<const native::File*> files;
    for (SafeCopy* copy : copies) {
        SafeCopy::State& s = *copy->state_;
        if (s.flushed || s.flushError || !copy->canFlushTogether())
            continue;
        // Modes and time first, so that they reach the device with the content.
        if ((s.flushError = s.prepare()))
            continue;
        ready.push_back(&s);
        files.push_back(s.temp.file().systemFile());
    }
    if (ready.empty())
        return;
    const GateScope scope(ready.front()->control.gate);
    if (!scope) {
        for (SafeCopy::State* s : ready)
            s->flushError = Cancelled();
        return;
    }
    const std::vector<std::error_code> errors = native::FlushTogether(files);
    for (std::size_t i = 0; i < ready.size(); ++i) {
        ready[i]->flushError = errors[i];
        ready[i]->flushed = !errors[i];
    }
}

void SafeCopy::finishAhead() {
    State& s = *state_;
    if (s.error || s.aheadError || s.temp.name().empty() || s.temp.file().systemFile() ||
        !s.serverPath().empty() || IsCancelled(s.control.cancelled))
        return;
    if ((s.aheadError = s.prepare()))
        return;
    // A closed gate is commit()'s to answer.
    const GateScope scope(s.control.gate);
    if (scope)
        s.aheadError = s.temp.file().finishBeforeRename();
}

std::error_code SafeCopy::commit() {
    State& s = *state_;
    if (s.error)
        return s.error;
    if (s.flushError)
        return s.flushError;
    if (s.aheadError)
        return s.aheadError;
    if (auto error = s.prepare())
        return error;
    CallGate* gate = s.control.gate;
    const native::TargetFolder& folder = *s.folder;
    const std::string& leaf = folder.leaf();
    const std::string tempName = s.temp.name();
    CopyMemo::State* const memo = s.memo();
    const RenameTimes renameTimes = s.renameTimes;
    // A new name needs no flush: nothing is lost when a power cut takes the copy. A file that is
    // replaced must have its new content on the device before the rename can reach it, or a power
    // cut could leave neither the old content nor the new one. A copy flushed with others is past the
    // point where a cancel could still keep the old file: its turn had come.
    if (!s.flushed && IsCancelled(s.control.cancelled))
        return Cancelled();
    if (!s.serverPath().empty())
        return s.commitThroughServer(s.serverPath());
    {
        const GateScope scope(gate);
        if (!scope)
            return Cancelled();
        if (auto error = s.temp.file().finishBeforeRename())
            return error;
    }
    if (!s.control.replaces && !(memo && memo->noExclusiveRename.load(std::memory_order_relaxed))) {
        const GateScope scope(gate);
        if (!scope)
            return Cancelled();
        const std::error_code error = folder.renameKeeping(tempName, leaf);
        if (!error) {
            s.temp.release();
            if (memo)
                memo->exclusiveRename.store(true, std::memory_order_relaxed);
        } else if (error == std::errc::not_supported) {
            if (memo)
                memo->noExclusiveRename.store(true, std::memory_order_relaxed);
        } else if (error != std::errc::file_exists) {
            return error;
        } else if (!s.control.lookedAt) {
            return error;
        }
    }
    // The plain rename, over whatever has the name.
    const auto renameOver = [&]() -> std::error_code {
        const GateScope scope(gate);
        if (!scope)
            return Cancelled();
        if (auto error = folder.renameOver(tempName, leaf))
            return error;
        s.temp.release();
        return {};
    };
    if (!s.temp.name().empty() && !s.control.lookedAt) {
        // The medium cannot keep an existing name in the rename: it is looked for now.
        if (NameTaken(folder, leaf))
            return std::make_error_code(std::errc::file_exists);
        if (const auto error = renameOver())
            return error;
    }
    if (!s.temp.name().empty()) {
        if (!s.flushed) {
            {
                const GateScope scope(gate);
                if (!scope)
                    return Cancelled();
                if (auto error = s.temp.file().flush())
                    return error;
            }
            // The flush can take long on a slow medium; a cancel meanwhile still keeps the old file.
            if (IsCancelled(s.control.cancelled))
                return Cancelled();
        }
        if (s.control.replaces)
            if (const auto error = s.keepReplaced())
                return error;
        if (const auto error = renameOver()) {
            s.takeBackReplaced();
            return error;
        }
    }
    if (auto closed = s.temp.closeFile())
        return closed;
    if (renameTimes == RenameTimes::Lost) {
        const GateScope scope(gate);
        if (scope)
            folder.setTimes(leaf, s.source);
        return {};
    }
    if (renameTimes == RenameTimes::Kept)
        return {};
    // Not known yet: some media (FAT through FUSE) stamp a renamed file with the current time; the
    // next run would take it for a newer copy. The time is set once more where that happened.
    const bool learning = s.learning;
    const FileState& kept = s.kept;
    FileState renamed;
    if (!folder.stateOf(leaf, renamed) && renamed.plain) {
        const bool stamped =
            learning ? renamed.modified != kept.modified : renamed.modified != s.source.modified;
        if (learning && (stamped || LongPast(kept.modified)))
            memo->renameTimes.store(stamped ? RenameTimes::Lost : RenameTimes::Kept,
                                    std::memory_order_relaxed);
        if (stamped) {
            const GateScope scope(gate);
            if (scope)
                folder.setTimes(leaf, s.source);
        }
    }
    return {};
}

std::error_code CopyFileReplacing(const std::string& source, const std::string& target,
                                  const std::function<bool()>& cancelled, const std::string& root) {
    CopyControl control;
    control.root = root;
    control.cancelled = cancelled;
    SafeCopy copy(source, target, control);
    bool changed = false;
    if (auto error = copy.fill(changed))
        return error;
    if (changed)
        return std::make_error_code(std::errc::resource_unavailable_try_again);
    return copy.commit();
}

bool WriteFileReplacing(const std::string& path, const std::function<bool(const ContentWriter&)>& produce,
                        std::error_code& error, CallGate* gate, const std::string& tag) {
    const auto folder = native::SystemFolder(path, {});
    if ((error = folder->error()))
        return false;
    TempFile temp(*folder);
    if ((error = temp.make(tag, gate, false)))
        return false;
    std::int64_t written = 0;
    std::error_code writeError;
    const bool produced = produce([&](std::string_view piece) {
        const GateScope scope(gate);
        if (!scope) {
            writeError = Cancelled();
            return false;
        }
        if ((writeError = temp.file().write(piece.data(), piece.size(), written)))
            return false;
        written += static_cast<std::int64_t>(piece.size());
        return true;
    });
    if (!produced || writeError) {
        error = writeError ? writeError : std::make_error_code(std::errc::io_error);
        return false;
    }
    {
        // The content is on the device before the new name can reach it: a power cut leaves the old file.
        const GateScope scope(gate);
        if (!scope) {
            error = Cancelled();
            return false;
        }
        if ((error = temp.file().flush()) || (error = folder->renameOver(temp.name(), folder->leaf())))
            return false;
        temp.release();
    }
    if ((error = temp.closeFile()))
        return false;
    return true;
}

int RemoveStaleCopyTemps(const std::string& folder, const std::string& root,
                         const std::function<bool(const std::string& tag)>& ended, CallGate* gate) {
    std::vector<std::string> stale;
    {
        DirectorySearch search(folder, root);
        DirEntry entry;
        // Plain files only: a link of such a name is not one of ours.
        while (search.next(entry)) {
            if (entry.kind != EntryKind::File)
                continue;
            if (const auto tag = CopyTempTag(entry.name); tag && ended(*tag))
                stale.push_back(entry.name);
        }
    }
    int removed = 0;
    for (const std::string& name : stale) {
        const bool separated = folder.empty() || folder.back() == '/' || EndsWithSeparator(folder);
        const native::Folder at(folder + (separated ? "" : std::string(1, PathSeparator)) + name, root);
        const GateScope scope(gate);
        if (!scope)
            break;
        if (!at.error() && at.remove(name))
            ++removed;
    }
    return removed;
}

} // namespace trelvani::platform
