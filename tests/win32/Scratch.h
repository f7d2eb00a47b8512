#pragma once

// Real files in a fresh folder of the user's temporary folder, for the Windows backend's tests.

#include "platform/win32/Win32.h"

#include <string>
#include <vector>

namespace trelvani::test {

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // Ends with "\".
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

void WriteBytes(const std::string& path, const std::string& content);
std::string ReadBytes(const std::string& path);
// The names in a folder, "." and ".." left out.
std::vector<std::string> Names(const std::string& folder);
void MakeFolder(const std::string& path);
DWORD Attributes(const std::string& path);
void SetAttributes(const std::string& path, DWORD attributes);
// A symbolic link at link to target (a folder or a file); false where none can be made. Wine's
// CreateSymbolicLinkW makes nothing: there the link is the Unix one Wine shows as a reparse point.
bool MakeLink(const std::string& link, const std::string& target, bool folder);
// Bytes that differ from one position to the next, so a piece out of place shows.
std::string Pattern(std::size_t size);

} // namespace trelvani::test
