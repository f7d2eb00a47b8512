#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace trelvani::platform {

// What the runs of this user keep in one private folder: a lock per destination, so that two runs
// never write into one at a time, and a mark per run whose tag its temporary files carry in their
// names, so that a later run removes only temporary files this program made and whose run has ended.
// The system drops a lock when its holder ends, however it ends (a kill, a crash).

// The mark of one run, held while the object lives.
class RunMark {
public:
    // A fresh tag, marked in folder (made private when missing), with the place the run writes into
    // (its destination's resolved path), so that a later run into that place can clear what this one
    // leaves if it ends before its work. Without a folder, or when no mark can be made there, the tag
    // is still fresh, but no later run will know it as ours.
    explicit RunMark(const std::string& folder, const std::string& place = {});
    // The mark goes, unless keep() was called: then it stays, and the run counts as ended.
    ~RunMark();
    // The same now: the run has ended. The tag stays readable.
    void end();
    RunMark(const RunMark&) = delete;
    RunMark& operator=(const RunMark&) = delete;

    const std::string& tag() const { return tag_; }
    bool marked() const { return held_ != NotHeld; }
    // The run may have left temporary files behind: a later run may remove them.
    void keep() { keep_ = true; }

private:
    std::string folder_;
    std::string tag_;
    // The open mark: a descriptor or a handle, whichever the system has.
    static constexpr std::intptr_t NotHeld = -1;
    std::intptr_t held_ = NotHeld;
    bool keep_ = false;
};

enum class MarkState {
    Foreign, // no run of ours had this tag: a name of the user's
    Live,    // a run that still goes on (in this process or another)
    Ended,   // a run that ended; what it left is garbage
};
MarkState StateOfMark(const std::string& folder, const std::string& tag);

// The tags of the ended runs marked in folder whose place is place (marks without a place are left
// alone: no one knows where their files are).
std::vector<std::string> EndedMarksOf(const std::string& folder, const std::string& place);
// Removes the mark of tag, unless its run is live after all.
void RemoveEndedMark(const std::string& folder, const std::string& tag);

// One run's hold on a destination.
class DestinationLock {
public:
    enum class Outcome { Taken, Busy, Failed };
    DestinationLock() = default;
    ~DestinationLock();
    DestinationLock(const DestinationLock&) = delete;
    DestinationLock& operator=(const DestinationLock&) = delete;

    // Takes the lock of destination (a folder's resolved path) in folder, without waiting: Busy when
    // a live run holds it; Failed when no lock can be made there (the run then goes on unlocked).
    Outcome take(const std::string& folder, const std::string& destination);
    // Lets go for good (a run given up while none of its calls is in the destination): a later take()
    // fails. May be called from another thread than take().
    void release();

private:
    std::mutex mutex_;
    // The open lock file: a descriptor or a handle, whichever the system has.
    static constexpr std::intptr_t NotHeld = -1;
    std::intptr_t held_ = NotHeld;
    bool released_ = false;
};

} // namespace trelvani::platform
