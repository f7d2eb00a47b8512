// libFuzzer target: the mount table and setup readers. Any text parses; what they return is well-formed,
// and the entries written back as the kernel (or an fstab) writes them read back the same.
#include "platform/posix/MountInfo.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace trelvani::platform;

namespace {

// The octal escapes the kernel writes in /proc/self/mountinfo: blank, tab, line feed, backslash.
std::string KernelEscaped(std::string_view field) {
    std::string out;
    for (const char c : field) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            const auto byte = static_cast<unsigned char>(c);
            out += '\\';
            out += static_cast<char>('0' + (byte >> 6));
            out += static_cast<char>('0' + ((byte >> 3) & 7));
            out += static_cast<char>('0' + (byte & 7));
        } else {
            out += c;
        }
    }
    return out;
}

// An fstab writer escapes every blank the file's reader splits at.
std::string FstabEscaped(std::string_view field) {
    std::string out;
    for (const char c : field) {
        if (c == '\r') {
            out += "\\015";
        } else {
            out += KernelEscaped(std::string_view(&c, 1));
        }
    }
    return out;
}

std::size_t Lines(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto entries = ParseMountInfo(text);
    if (entries.size() > Lines(text))
        std::abort();
    std::string kernel;
    for (const auto& e : entries) {
        if (e.mountPoint.empty() || e.fileSystemType.empty() ||
            (e.mountPoint.size() > 1 && e.mountPoint.back() == '/'))
            std::abort();
        kernel += "36 35 98:0 / " + KernelEscaped(e.mountPoint) + " rw,noatime master:1 - " +
                  KernelEscaped(e.fileSystemType) + " /dev/x rw\n";
    }
    const auto again = ParseMountInfo(kernel);
    if (again.size() != entries.size())
        std::abort();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (again[i].mountPoint != entries[i].mountPoint ||
            again[i].fileSystemType != entries[i].fileSystemType)
            std::abort();

    const auto points = ParseFstab(text);
    if (points.size() > Lines(text))
        std::abort();
    std::string fstab;
    for (const auto& p : points) {
        if (p.empty() || p.front() != '/')
            std::abort();
        fstab += "UUID=1 " + FstabEscaped(p) + " ext4 defaults 0 2\n";
    }
    if (ParseFstab(fstab) != points)
        std::abort();

    const std::string where = ParseMountUnitWhere(text);
    if (where.find('\n') != std::string::npos ||
        (!where.empty() && (where.front() == ' ' || where.front() == '\t' || where.back() == ' ' ||
                            where.back() == '\t' || where.back() == '\r')))
        std::abort();
    if (!where.empty() && ParseMountUnitWhere("[Mount]\nWhere=" + where + "\n") != where)
        std::abort();
    return 0;
}
