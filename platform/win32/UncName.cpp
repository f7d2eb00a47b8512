#include "platform/win32/UncName.h"

#include "platform/NetworkDrive.h"

namespace trelvani::platform::win32 {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

// An smb:// address has its escapes undone. Windows takes no port, and no name holds a separator or a
// control character: such an address is refused rather than read as another path.
std::optional<std::string> UncName(std::string_view remoteName) {
    if (!SmbAddress(remoteName))
        return std::nullopt;
    const bool address = remoteName[0] == 's' || remoteName[0] == 'S';
    const std::string_view rest = remoteName.substr(address ? 6 : 2);
    std::string unc = "\\\\";
    if (address) {
        const auto slash = rest.find('/');
        if (rest.substr(0, slash).find(':') != std::string_view::npos)
            return std::nullopt;
    }
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '/') {
            c = '\\';
        } else if (address && c == '\\') {
            return std::nullopt;
        } else if (address && c == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 &&
                   HexValue(rest[i + 2]) >= 0) {
            c = static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
            i += 2;
            if (c == '/' || c == '\\')
                return std::nullopt;
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::nullopt;
        unc += c;
    }
    while (unc.back() == '\\')
        unc.pop_back();
    return unc;
}

} // namespace trelvani::platform::win32
