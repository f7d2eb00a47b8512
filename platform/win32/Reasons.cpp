/*
 * Gives German wording for a few Windows error codes, and null for everything else.
 */
#include "platform/Reasons.h"

#include "platform/win32/Win32.h"

namespace trelvani::platform {

const char* NativeGermanReason(const std::error_code& error) {
    // The same number differs by category: 21 is ERROR_NOT_READY here but EISDIR among the generic
    // codes.
    if (error.category() != win32::Win32Category())
        return nullptr;
    switch (static_cast<DWORD>(error.value())) {
    case ERROR_NOT_READY:
        return "Datenträger nicht bereit (kein Medium eingelegt?)";
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return "Netzwerkpfad nicht gefunden";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return "Datei wird von einem anderen Programm benutzt";
    default:
        return nullptr;
    }
}

} // namespace trelvani::platform
