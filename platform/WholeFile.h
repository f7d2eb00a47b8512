#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace trelvani::platform {

// Whether a regular file exists at path; a link counts as what it leads to.
bool FileExists(const std::string& path);

enum class ReadResult {
    Read,
    Missing,  // no file of that name
    NotAFile, // a folder, pipe, socket or device: never opened for reading
    TooLarge, // sizeLimit bytes or more
    Failed,   // the reason is in ec
};

// Reads a whole regular file of fewer than sizeLimit bytes. The kind is checked before a byte is
// read, on the opened file, and the open does not wait, so a pipe or a device planted under the
// name never holds the caller up and /dev/zero never fills memory.
ReadResult ReadWholeFile(const std::string& path, std::string& content, std::error_code& ec,
                         std::size_t sizeLimit);

// Who may read a file that ReplaceFileContent creates: whoever the umask lets (as a plain create
// does), or the user alone (0600, for the files of the per-user state folder). A file that exists
// keeps its own permission bits either way.
enum class NewFileAccess { Shared, Private };

// Replaces a file's whole content so that a crash or a full disk in mid-write leaves the old content
// whole: the new content goes into a temporary file beside it, reaches the disk, and is renamed over
// the old one. A file reached through a link is replaced at the link's target, and keeps its
// permission bits. A file the user may not write is refused, as a plain write would be.
// False with the reason in ec on failure; no temporary file is left behind.
bool ReplaceFileContent(const std::string& path, std::string_view content, std::error_code& ec,
                        NewFileAccess access = NewFileAccess::Shared);

} // namespace trelvani::platform
