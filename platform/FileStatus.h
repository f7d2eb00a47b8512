#pragma once

#include "platform/CallGate.h"
#include "platform/DirectorySearch.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace trelvani::platform {

struct FileStatus {
    bool isDirectory = false;
    bool isLink = false; // only where links are not followed (below a destination root)
    bool readOnly = false;
    std::int64_t size = 0; // 0 for a folder
    FileTime lastWrite;
};

// The status of the file or folder at path, links followed; nothing when it cannot be reached.
// With a root that path lies below, no link below the root is followed: a link on the way gives
// nothing, a link at path itself is reported as one.
std::optional<FileStatus> StatusOf(const std::string& path, const std::string& root = {});

// Takes away the read-only state of a file (on POSIX: adds the owner's write bit and nothing else; on
// Windows: clears the read-only and archive attributes, as a copy there marks its source backed up).
// False when the file cannot be reached or changed.
// With a root, the change goes to the file itself, never through a link below the root, and a path
// not below the root is left alone. A closed gate stops it.
bool ClearReadOnly(const std::string& path, const std::string& root = {}, CallGate* gate = nullptr);

// Whether the calling user may write the file at path (on Windows a read-only file is written by no one).
bool CanWrite(const std::string& path);

// The calls below a root keep the last folder they reached open for the next call into it (the files
// of a folder come one after another); this closes it, as the end of a run should. Windows keeps none.
void ForgetOpenFolders();

// Makes the folder at path with the missing folders above it; no error when it is there afterwards.
// Works for paths of any length. With a root that path lies below, folders are made only through real
// folders (std::errc::too_many_symbolic_link_levels at a link). A closed gate stops it
// (std::errc::operation_canceled).
std::error_code MakeFolderWithParents(const std::string& path, const std::string& root = {},
                                      CallGate* gate = nullptr);

// Removes the folder at path with everything in it, through real folders only: below root nothing is
// reached through a link, and a link in the tree goes as a link, never what it leads to. What could not
// be removed stays, and the first reason is returned; a closed gate stops it.
std::error_code RemoveFolderTree(const std::string& path, const std::string& root = {},
                                 CallGate* gate = nullptr);
// The same, telling each file or link of the tree once it is gone (error empty) or why it stays.
std::error_code
RemoveFolderTree(const std::string& path, const std::string& root, CallGate* gate,
                 const std::function<void(const std::string& path, std::error_code error)>& told);

// The path with every link resolved, for telling two spellings of one folder apart ("X:\..." on
// Windows, without the long-path prefix); nothing when it cannot be resolved.
std::optional<std::string> ResolvedPath(const std::string& path);

} // namespace trelvani::platform
