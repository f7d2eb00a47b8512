#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace trelvani::platform {

// Files on a GVfs mount (network shares through gvfsd-fuse) reached through the GVfs daemon itself.
// Through its FUSE folder each call costs the daemon more requests to the server than the call asks
// for: a rename looks at both names first, and a time set by path reads the file back for the kernel.

// The mount point of the GVfs mount that holds the absolute path, read from the system's mount table;
// empty when the path lies on no such mount.
std::string GvfsMountOf(const std::string& path);

// Sets the modification time of the file at path (whole seconds: what GVfs keeps) and renames it to
// newName in its folder, over a file of that name (looked for first only when replace is set: a plain
// rename costs the server fewer requests). The file keeps its name, and the caller goes through the
// FUSE folder instead, on std::errc::not_supported (no daemon to reach: no session, GIO without GVfs,
// a backend that keeps no times) and std::errc::illegal_byte_sequence (a name that is not UTF-8, which
// the daemon cannot take).
std::error_code GvfsSetTimeAndRename(const std::string& path, std::int64_t modifiedSeconds,
                                     const std::string& newName, bool replace);

} // namespace trelvani::platform
