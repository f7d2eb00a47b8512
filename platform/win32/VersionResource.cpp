/*
 * Reads the numeric file version from the running program's own version resource. No result means
 * that the path or the resource could not be read; a record with fixed left unset means that the
 * resource loaded but held no valid fixed block.
 */
#include "platform/VersionResource.h"

#include "platform/ProgramFile.h"
#include "platform/win32/Win32.h"

#include <vector>

namespace trelvani::platform {

// The VERSIONINFO resource of the program file itself (cmake/WindowsResources.cmake puts it there).
std::optional<VersionRecord> ProgramVersionRecord() {
    const std::wstring file = win32::Wide(ProgramFilePath());
    if (file.empty())
        return std::nullopt;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0)
        return std::nullopt;
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data()))
        return std::nullopt;
    VersionRecord record;
    void* block = nullptr;
    UINT length = 0;
    // The block points into data, so it is not freed by itself and its numbers are copied into the
    // record.
    if (VerQueryValueW(data.data(), L"\\", &block, &length) && block && length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);
        if (fixed->dwSignature == VS_FFI_SIGNATURE)
            record.fixed = FixedFileVersion{fixed->dwFileVersionMS, fixed->dwFileVersionLS};
    }
    return record;
}

} // namespace trelvani::platform
