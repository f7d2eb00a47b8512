#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace trelvani::platform {

// Copies source over target so that the target is either the complete new copy or left as it was:
// the content goes through the kernel (a shared-extent clone where the file system offers one)
// into a temporary file in the target's folder, which takes over the source's permission bits and
// modification time (as precise as the file system keeps it) and is then renamed over the target.
// Only a plain file is copied: the source is opened without waiting and its kind checked before a
// byte is read, so a pipe or a device never blocks the copy.
// The content moves in pieces of about a tenth of a second each; cancelled is asked between them,
// and a true answer ends the copy with std::errc::operation_canceled.
// The target's folder must exist. On failure the temporary file is gone and the reason is returned.
// With a root that target lies below, the target's folder is reached only through real folders
// (ELOOP at a link on the way).
std::error_code CopyFileReplacing(const std::string& source, const std::string& target,
                                  const std::function<bool()>& cancelled = {}, const std::string& root = {});

// Writes a new file at path whole or not at all: the content that produce hands to its writer goes
// into a temporary file beside path, reaches the disk, and is renamed over whatever has that name (a
// link of that name is replaced, never written through). produce answers false, or a write fails:
// nothing changes at path. False with the reason in error.
using ContentWriter = std::function<bool(std::string_view)>;
bool WriteFileReplacing(const std::string& path, const std::function<bool(const ContentWriter&)>& produce,
                        std::error_code& error);

// Whether name has the form of the copy's temporary files: "." + the target's name + ".trelvani-"
// + six letters or digits.
bool IsCopyTempName(std::string_view name);

// Removes the temporary files of earlier copies that never finished (a power cut, a killed run)
// from folder; how many went.
int RemoveStaleCopyTemps(const std::string& folder, const std::string& root = {});

} // namespace trelvani::platform
