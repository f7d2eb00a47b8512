// A folder removed with its contents, written once over the listing and the held folders of both
// systems.
#include "platform/DirectorySearch.h"
#include "platform/FileStatus.h"
#include "platform/NativeFile.h"
#include "platform/Paths.h"

#include <functional>
#include <vector>

namespace trelvani::platform {

namespace {

std::string Child(const std::string& folder, const std::string& name) {
    return EndsWithSeparator(folder) ? folder + name : folder + PathSeparator + name;
}

using Told = std::function<void(const std::string& path, std::error_code error)>;

// Empties folder (reached below root through real folders only); the first failure in error. Each file
// or link is told once it is gone, or with why it stays.
void Empty(const std::string& folder, const std::string& root, CallGate* gate, const Told& told,
           std::error_code& error) {
    std::vector<std::string> names;
    {
        DirectorySearch search(folder, root);
        DirEntry entry;
        while (search.next(entry))
            if (entry.name != "." && entry.name != "..")
                names.push_back(entry.name);
        if (search.error() && !error)
            error = search.error();
    }
    for (const std::string& name : names) {
        const std::string path = Child(folder, name);
        const native::Folder held(path, root);
        if (held.error()) {
            if (!error)
                error = held.error();
            continue;
        }
        // Looked at without following: a link is a name of its own, whatever it leads to.
        native::FileState state;
        const GateScope scope(gate);
        if (!scope) {
            if (!error)
                error = std::make_error_code(std::errc::operation_canceled);
            return;
        }
        if (held.stateOf(name, state))
            continue; // gone meanwhile
        if (state.folder) {
            std::error_code inner;
            Empty(path, root, gate, told, inner);
            // A folder link (a Windows junction) is not entered: it goes as it is.
            if (inner && inner != std::errc::too_many_symbolic_link_levels && !error)
                error = inner;
            if (auto removed = held.removeFolder(name); removed && !error)
                error = removed;
        } else {
            // Windows removes no read-only file.
            std::error_code stays;
            if (!held.remove(name) && !(ClearReadOnly(path, root, gate) && held.remove(name)))
                stays = std::make_error_code(std::errc::permission_denied);
            if (stays && !error)
                error = stays;
            if (told)
                told(path, stays);
        }
    }
}

} // namespace

std::error_code RemoveFolderTree(const std::string& given, const std::string& root, CallGate* gate) {
    return RemoveFolderTree(given, root, gate, {});
}

std::error_code RemoveFolderTree(const std::string& given, const std::string& root, CallGate* gate,
                                 const Told& told) {
    std::string path = given;
    while (path.size() > 1 && EndsWithSeparator(path))
        path.pop_back();
    std::error_code error;
    Empty(path, root, gate, told, error);
    const native::Folder held(path, root);
    if (held.error())
        return error ? error : held.error();
    const GateScope scope(gate);
    if (!scope)
        return std::make_error_code(std::errc::operation_canceled);
    if (auto removed = held.removeFolder(held.leaf()); removed && !error)
        error = removed;
    return error;
}

} // namespace trelvani::platform
