#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace trelvani::platform {

// Whether a regular file exists at path; a link counts as what it leads to.
bool FileExists(const std::string& path);

enum class ReadResult { Read, Missing, Failed };

// Reads a whole file. Missing means there is no file of that name; Failed carries the reason in ec.
ReadResult ReadWholeFile(const std::string& path, std::string& content, std::error_code& ec);

// Replaces a file's whole content so that a crash or a full disk in mid-write leaves the old content
// whole: the new content goes into a temporary file beside it, reaches the disk, and is renamed over
// the old one. A file reached through a link is replaced at the link's target, and keeps its
// permission bits. A file the user may not write is refused, as a plain write would be.
// False with the reason in ec on failure; no temporary file is left behind.
bool ReplaceFileContent(const std::string& path, std::string_view content, std::error_code& ec);

} // namespace trelvani::platform
