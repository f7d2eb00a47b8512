#include "platform/DataProtection.h"

#include "platform/win32/Win32.h"

#include <dpapi.h>

namespace trelvani::platform {

namespace {

DATA_BLOB BlobOf(std::string_view bytes) {
    DATA_BLOB blob{};
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return blob;
}

// The system's output buffer, freed (and wiped first where it held the clear text) when it goes.
struct SystemBlob {
    DATA_BLOB blob{};
    bool secret = false;
    ~SystemBlob() {
        if (!blob.pbData)
            return;
        if (secret)
            SecureZeroMemory(blob.pbData, blob.cbData);
        LocalFree(blob.pbData);
    }
    std::string Bytes() const { return std::string(reinterpret_cast<const char*>(blob.pbData), blob.cbData); }
};

} // namespace

std::string ProtectForUser(std::string_view clear, std::error_code& ec) {
    ec.clear();
    DATA_BLOB in = BlobOf(clear);
    SystemBlob out;
    // User scope (no CRYPTPROTECT_LOCAL_MACHINE), and never a dialog: nobody may be there to answer.
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
        ec = win32::LastError();
        return {};
    }
    return out.Bytes();
}

std::string UnprotectForUser(std::string_view protectedData, std::error_code& ec) {
    ec.clear();
    DATA_BLOB in = BlobOf(protectedData);
    SystemBlob out;
    out.secret = true;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
        ec = win32::LastError();
        return {};
    }
    return out.Bytes();
}

} // namespace trelvani::platform
