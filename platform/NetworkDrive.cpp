// The parts of the network drives that need no system call: drive texts and remote names.
#include "platform/NetworkDrive.h"

#include <vector>

namespace trelvani::platform {

namespace {

// The ranges are spelled out, so the answer does not depend on the locale and a byte above 0x7F is
// never taken for a letter.
bool IsAsciiAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool IsUnreserved(char c) {
    return IsAsciiAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// A server name or IP address, with an optional port: the only part of the address that is not
// escaped, so it must hold nothing that could change the address's meaning.
bool IsHostAndPort(std::string_view authority) {
    std::string_view host = authority;
    // Stays empty only when no port was given: both branches refuse a colon with nothing after it,
    // so the range check below can skip an empty port.
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        // The bracket at index 1 means "[]", an address with nothing in it.
        if (close == std::string_view::npos || close < 2)
            return false;
        for (char c : authority.substr(1, close - 1))
            if (!IsHexDigit(c) && c != ':' && c != '.')
                return false;
        host = authority.substr(0, close + 1);
        const auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            port = rest.substr(1);
            if (port.empty())
                return false;
        }
    } else {
        // The first colon ends the host, so an IPv6 address without brackets is refused: "fe80::1"
        // leaves ":1" as the port, which is not all digits.
        const auto colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            if (port.empty())
                return false;
        }
        if (host.empty())
            return false;
        for (char c : host)
            if (!IsAsciiAlpha(c) && !IsDigit(c) && c != '-' && c != '.' && c != '_')
                return false;
    }
    if (!port.empty()) {
        // Five digits keep the sum at 99999 or below, so it cannot overflow before the range
        // check.
        if (port.size() > 5)
            return false;
        unsigned value = 0;
        for (char c : port) {
            if (!IsDigit(c))
                return false;
            value = value * 10 + unsigned(c - '0');
        }
        if (value == 0 || value > 65535)
            return false;
    }
    return true;
}

// Splits at any of the separators; empty pieces are kept so the caller can refuse them.
std::vector<std::string_view> Split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // The end of the text closes the last piece, and testing it first keeps text[i] in range.
        // "a//b" gives "a", "" and "b"; an empty text gives one empty piece. The pieces are views
        // into text and must not outlive it.
        if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// One folder name of the address, escaped; keepEscapes leaves "%XX" as it is (the smb:// form is an
// address already).
std::optional<std::string> Segment(std::string_view name, bool keepEscapes) {
    // An empty name or a dot name would make the address mean another folder than the one written.
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (IsUnreserved(c)) {
            // A '%' that does not start a full escape is escaped itself: "%4" at the end of a name
            // becomes "%254".
            out += c;
        } else if (keepEscapes && c == '%' && i + 2 < name.size() && IsHexDigit(name[i + 1]) &&
                   IsHexDigit(name[i + 2])) {
            out += name.substr(i, 3);
            i += 2;
        } else {
            // Where char is signed, a byte from 0x80 up would be negative and index outside hex.
            // UTF-8 text is escaped byte by byte: 0xC3 0xBC becomes "%C3%BC".
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

std::optional<std::string> Build(std::string_view authority, std::string_view path,
                                 std::string_view separators, bool keepEscapes) {
    if (!IsHostAndPort(authority))
        return std::nullopt;
    auto parts = Split(path, separators);
    // One trailing separator names the same folder.
    if (parts.size() > 1 && parts.back().empty())
        parts.pop_back();
    std::string address = "smb://";
    address += authority;
    for (const auto part : parts) {
        const auto segment = Segment(part, keepEscapes);
        if (!segment)
            return std::nullopt;
        (address += '/') += *segment;
    }
    return address;
}

// Only text is folded to lower case; prefix must already be in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

std::optional<char> DriveLetterOf(std::string_view driveText) {
    if (driveText.size() != 2 || driveText[1] != ':' || !IsAsciiAlpha(driveText[0]))
        return std::nullopt;
    const char c = driveText[0];
    // In ASCII the small letters come after the capitals, so for a known letter this one
    // comparison tells the case.
    return c >= 'a' ? char(c - 'a' + 'A') : c;
}

std::optional<std::string> SmbAddress(std::string_view remoteName) {
    if (StartsWithNoCase(remoteName, "smb://")) {
        const auto rest = remoteName.substr(6);
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos)
            return std::nullopt;
        // Credentials inside the address would end up in folder names and system logs.
        if (rest.substr(0, slash).find('@') != std::string_view::npos)
            return std::nullopt;
        // Escapes are kept here, while the form with two leading separators takes '%' as a plain
        // character: "a%20b" stays as it is here and becomes "a%2520b" there.
        return Build(rest.substr(0, slash), rest.substr(slash + 1), "/", true);
    }
    // The two leading separators must be the same character; after them both kinds may be mixed.
    if (remoteName.size() > 2 && ((remoteName[0] == '\\' && remoteName[1] == '\\') ||
                                  (remoteName[0] == '/' && remoteName[1] == '/'))) {
        const auto rest = remoteName.substr(2);
        const auto end = rest.find_first_of("\\/");
        if (end == std::string_view::npos)
            return std::nullopt;
        return Build(rest.substr(0, end), rest.substr(end + 1), "\\/", false);
    }
    return std::nullopt;
}

} // namespace trelvani::platform
