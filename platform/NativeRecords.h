#pragma once
// Private to platform/: the calls on the run records' files that RunRecords.cpp is written over.
// posix/NativeRecords.cpp holds them with flock() on files of the user's own, win32/NativeRecords.cpp with
// handles opened without sharing and LockFileEx.

#include "platform/NativeFile.h"
#include "platform/RunRecords.h"

#include <cstddef>
#include <optional>
#include <string>
#include <system_error>

namespace trelvani::platform::native {

// How the lines of a mark end: a user may open one in the system's own editor.
extern const std::string_view RecordLineEnd;

// This process, as the system numbers it.
std::string ProcessNumber();

// One spelling per name, as the file system of the records compares names (Windows ignores letter case).
std::string OneCase(const std::string& text);

// Makes the mark at path and holds it, so that others see its run live until it is closed however the
// run ends; std::errc::file_exists when the name is taken.
std::error_code CreateHeldMark(const std::string& path, File& file);
// Removes the held mark (path: its name) while it is still held.
void RemoveHeldMark(const File& file, const std::string& path);
// What the mark at path says of its run.
MarkState ProbeMark(const std::string& path);
// The text of an ended run's mark at path, of this user's and shorter than limit; nothing for a live
// run's, a link or anything else.
std::optional<std::string> ReadEndedMark(const std::string& path, std::size_t limit);
// Removes the mark at path unless its run is live.
void RemoveMarkIfEnded(const std::string& path);

// Opens the lock file at path (made when missing, never through a link) and locks it without waiting.
DestinationLock::Outcome LockRecord(const std::string& path, File& file);

} // namespace trelvani::platform::native
