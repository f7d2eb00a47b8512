#pragma once

#include "platform/CallGate.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace trelvani::platform {

class ShareRoute;

// What the copies of one run learned of its media, so that its further copies do not try again what
// was refused (a round trip each on a network share). Shared by the copies of one run, from any of its
// threads.
class CopyMemo {
public:
    CopyMemo();
    ~CopyMemo();
    CopyMemo(const CopyMemo&) = delete;
    CopyMemo& operator=(const CopyMemo&) = delete;

    // Whether a rename on the destination has kept an existing name: a run may then leave the look for a
    // target in a folder it made to the rename.
    bool renameKeepsExistingNames() const;
    // The folder below which the medium's server finishes the copies itself (a GVfs mount), once a
    // copy found it; empty else, and while no copy has asked.
    std::string serverMount() const;
    // Whether the copies go through the folders, with no server that finishes them.
    bool noServer() const;

    struct State;
    State& state() const { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// How a copy is made and may be stopped.
struct CopyControl {
    // The target lies below it: its folder is reached only through real folders (ELOOP at a link on
    // the way), and nothing below it is written through a link.
    std::string root;
    // Six letters or digits that end the names of this run's temporary files ("." + the target's name
    // + ".trelvani-" + tag), so that a later run can tell whose they are. Empty: a random one per file.
    std::string tag;
    // Every call that changes something goes through it; once closed, no more such calls are made.
    CallGate* gate = nullptr;
    // Asked between pieces of content; true ends the copy with std::errc::operation_canceled.
    std::function<bool()> cancelled;
    // Told after each piece how many bytes it moved (for a progress display).
    std::function<void(std::int64_t bytes)> moved;
    // Where the run keeps what its media refused; none: every copy tries everything.
    CopyMemo* memo = nullptr;
    // A share the program speaks to itself: a target it covers is written through it, not through the
    // folder where the share is mounted.
    const ShareRoute* route = nullptr;
    // The target was there when the run looked: the copy replaces it (and needs no try that keeps it).
    bool replaces = false;
    // Where a target that the copy replaces is kept instead of going (a version of it): a path below
    // root on the same medium, whose folders are made. The old file gets that name as well (a hard link)
    // where the medium has such links, else it is moved there just before the new copy takes its
    // place, and moved back when that fails. Empty: a replaced target goes.
    std::string keepReplacedAt;
    // The run did not look for the target first (its folder was made by the run, and the medium renames
    // without replacing): a target found at the commit is not replaced; commit() answers
    // std::errc::file_exists and keeps the copy for replaceExisting().
    bool lookedAt = true;
};

// One file copied safely: the source's content goes into a temporary file beside the target, which
// replaces the target only when committed. Until then the target is untouched, and a copy that is not
// committed leaves nothing behind (its temporary file goes with the object, gate permitting).
// Only a plain file is copied: the source is opened without waiting and its kind checked before a byte
// is read, so a pipe or a device never blocks the copy. The target's folder must exist.
class SafeCopy {
public:
    SafeCopy(const std::string& source, const std::string& target, const CopyControl& control);
    ~SafeCopy();
    SafeCopy(const SafeCopy&) = delete;
    SafeCopy& operator=(const SafeCopy&) = delete;

    // Why the copy cannot be made at all (the source, the target's folder, the temporary file).
    std::error_code error() const;

    // (Re)fills the temporary file with the source's whole content, in pieces of about a tenth of a
    // second each. sourceChanged: the source's size or modification time was not the same after the
    // copy as before it, or it ended early, so the bytes may be no version of the file.
    std::error_code fill(bool& sourceChanged);

    // Reads the temporary file back from the start, from the medium itself where the system allows
    // (not from the cache), so that a copy the device spoiled shows. Then read() until it gives 0.
    std::error_code startReadBack();
    // Up to size bytes of the read-back; 0 at the end, -1 on an error (see readError()).
    std::ptrdiff_t read(char* buffer, std::size_t size);
    std::error_code readError() const;

    // Gives the copy the source's permission bits and modification time (as precise as the medium
    // keeps them) and renames it over the target (a link of that name is replaced, never written
    // through); a replaced target's new content reaches the device before its name does.
    std::error_code commit();

    // Makes now what commit() makes before the rename where that takes calls of their own and changes
    // nothing of the target: on a share route, the file closed and its time set by name. A caller that
    // renames its copies one after the other calls it before it waits for its turn, so that only the
    // rename waits; commit() answers what went wrong here. Nothing where the copy's file stays open
    // for its flush or a server of the medium finishes it.
    void finishAhead();

    // After commit() found a target the run had not looked at and the run decided to replace it.
    void replaceExisting();

    // After commit() failed: whether the copy is still whole and may be committed again (not after a
    // flush that failed, which may have lost some of its content, nor after finishAhead() failed).
    bool canCommitAgain() const;

    // What the temporary file holds now, in bytes (also what a fill that failed wrote of it).
    std::int64_t bytesHeld() const;

    // Whether commit() would flush the copy before its rename, and that flush may be made together
    // with other copies' (see FlushTogether): it replaces its target (or the medium cannot rename
    // without replacing), and no server of the medium finishes it.
    bool canFlushTogether() const;

    // Whether the source has attributes that a copy takes away (on POSIX: it is read-only).
    bool sourceHasAttributesToClear() const;

private:
    friend void FlushTogether(const std::vector<SafeCopy*>& copies);
    struct State;
    std::unique_ptr<State> state_;
};

// Brings the content of whole copies that replace their targets to the device together: each gets its
// permission bits and time (as its commit() would), then their flushes are made as one (where the
// system can, the writing of all starts before the first flush waits). Each commit() afterwards renames
// without a flush of its own, and a cancel no longer stops it; a copy whose content could not be made durable
// answers its commit() with the reason and keeps its old target. Copies that cannot join are left to their
// commit(). Only the copies' gate stops it.
void FlushTogether(const std::vector<SafeCopy*>& copies);

// Copies source over target through a SafeCopy: the target is either the complete new copy or left as
// it was. On failure the temporary file is gone and the reason is returned; a source that changed
// while it was copied is an error (std::errc::resource_unavailable_try_again).
std::error_code CopyFileReplacing(const std::string& source, const std::string& target,
                                  const std::function<bool()>& cancelled = {}, const std::string& root = {});

// Writes a new file at path whole or not at all: the content that produce hands to its writer goes
// into a temporary file beside path, reaches the disk, and is renamed over whatever has that name (a
// link of that name is replaced, never written through). produce answers false, or a write fails:
// nothing changes at path. False with the reason in error. With a gate, a closed gate stops it
// (std::errc::operation_canceled).
using ContentWriter = std::function<bool(std::string_view)>;
// With a tag, the temporary file carries it, as a copy's does.
bool WriteFileReplacing(const std::string& path, const std::function<bool(const ContentWriter&)>& produce,
                        std::error_code& error, CallGate* gate = nullptr, const std::string& tag = {});

// The tag of a name of the copy's temporary form ("." + a name + ".trelvani-" + six letters or
// digits); nothing for any other name.
std::optional<std::string> CopyTempTag(std::string_view name);

// A fresh tag for a run's temporary files.
std::string NewCopyTempTag();

// The name of a copy's temporary file beside a target named targetName (cut to 200 bytes), with tag.
std::string CopyTempName(std::string_view targetName, std::string_view tag);

// Removes from folder the temporary files whose tag ended() accepts: those of our runs that ended
// without finishing them (a power cut, a killed run). How many went.
int RemoveStaleCopyTemps(const std::string& folder, const std::string& root,
                         const std::function<bool(const std::string& tag)>& ended, CallGate* gate = nullptr);

} // namespace trelvani::platform
