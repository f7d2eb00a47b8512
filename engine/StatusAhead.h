#pragma once

#include "engine/FileList.h"
#include "platform/FileStatus.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace trelvani::engine {

// Looks at the destinations of a file table ahead of the copy pass, on threads of its own, in pieces
// of the table in order, a bounded number of pieces ahead of the pass. Only looks: nothing is changed
// anywhere. The pass takes each file's status in table order.
class StatusAhead {
public:
    // The files [from, to) of table, below the destination root.
    StatusAhead(const FileList& table, std::string root, std::size_t from, std::size_t to, int threads);
    // Threads still inside a look (a medium that hangs) are waited for a tenth of a second, then left to end
    // on their own: they hold copies of the names they look at, and touch the table no more.
    ~StatusAhead();
    StatusAhead(const StatusAhead&) = delete;
    StatusAhead& operator=(const StatusAhead&) = delete;

    // The status of file i as looked at ahead (itself nothing when there is nothing at that name);
    // waited for while its piece is being looked at; nothing when its piece was not begun (the pass
    // then looks itself, and the threads go on after it).
    std::optional<std::optional<platform::FileStatus>> Take(std::size_t i);

    static constexpr std::size_t Piece = 256;
    static constexpr std::size_t PiecesAhead = 32;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace trelvani::engine
