#pragma once

#include "platform/DirectorySearch.h"

#include <cstdint>
#include <optional>
#include <string>

namespace trelvani::platform {

struct FileStatus {
    bool isDirectory = false;
    bool readOnly = false;
    std::int64_t size = 0; // 0 for a folder
    FileTime lastWrite;
};

// The status of the file or folder at path, links followed; nothing when it cannot be reached.
std::optional<FileStatus> StatusOf(const std::string& path);

// Takes away the read-only state of a file (on POSIX: adds the owner's write bit and nothing else).
// False when the file cannot be reached or changed.
bool ClearReadOnly(const std::string& path);

// Whether the calling user may write the file at path.
bool CanWrite(const std::string& path);

// Makes the folder at path with the missing folders above it; 0 when it is there afterwards, else
// the system's error number. Works for paths of any length.
int MakeFolderWithParents(const std::string& path);

} // namespace trelvani::platform
