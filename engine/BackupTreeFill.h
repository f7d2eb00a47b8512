#pragma once

#include "engine/BackupPlace.h"
#include "engine/BackupTree.h"
#include "platform/CallGate.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace trelvani::engine {

// Lists a backup on a thread of its own, folder by folder, depth first, and looks at each file's
// original place: the pieces for a BackupTree, in the order it must add them. The caller takes what
// is ready whenever it likes, so a window fills its tree while it stays responsive. Nothing is
// written anywhere but a probe of the medium's time step (BackupTimeStep).
class BackupTreeFill {
public:
    explicit BackupTreeFill(BackupPlace place);
    // Stops the listing; a thread still inside a call (a medium that hangs) is waited for a tenth of a
    // second, then left to end on its own with what it alone holds.
    ~BackupTreeFill();
    BackupTreeFill(const BackupTreeFill&) = delete;
    BackupTreeFill& operator=(const BackupTreeFill&) = delete;

    // The pieces ready so far, in order, with at most about maxItems items (a large folder comes in
    // several pieces).
    std::vector<TreePiece> Take(std::size_t maxItems);
    // Everything is listed and taken.
    bool Done() const;
    // Entries listed so far.
    std::int64_t Listed() const;

    // A piece holds at most this many items.
    static constexpr std::size_t PieceItems = 2048;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// The step of the times the medium at folder keeps, as the copy pass measures it (ProbeMedium: a file
// that lives for a moment, the folder's times put back); 1 where it cannot be measured.
std::int64_t BackupTimeStep(const std::string& folder, platform::CallGate* gate = nullptr);

} // namespace trelvani::engine
