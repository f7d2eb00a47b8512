#pragma once

// What only the Unix side of Wine can make: symbolic links and drive letters (dosdevices links).
// Wine runs a Unix program handed to CreateProcessW, so the tests make them with the system's own ln.

#include "platform/win32/Win32.h"

#include <string>

namespace trelvani::tests {

// Whether the tests run under Wine.
bool UnderWine();

// The Unix path of a Windows path; empty outside Wine.
std::string UnixPath(const std::string& windowsPath);

// Runs ln -s target link (Unix paths) and waits until the link is there; false when it never came.
bool MakeUnixLink(const std::string& target, const std::string& link);

// Makes a folder named name in the Windows folder parent through Unix's mkdir, for names Windows
// cannot make (such as one with "*", which Wine lists but cannot open), and waits until the parent
// lists it; false when it never came.
bool MakeUnixFolder(const std::string& parent, const std::string& name);
// Removes an empty folder made above (rmdir).
bool RemoveUnixFolder(const std::string& parent, const std::string& name);

// Removes a Unix link made above.
bool RemoveUnixLink(const std::string& link);

// A new folder below the temporary folder, removed with all it holds when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // With a separator at its end.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Writes a file with the given content; false when it cannot.
bool WriteFile(const std::string& path, const std::string& content);

} // namespace trelvani::tests
