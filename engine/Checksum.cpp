/*
 * Computes a running checksum over a file and compares two files, or a source and its fresh copy,
 * byte for byte. Both jobs pull pieces through ReadFull, which hides short reads, so a short piece
 * reliably means the end of the data. Differences come back as false, while failures and cancels
 * leave as std::system_error carrying the original code, which CopyPass uses to tell a cancel from
 * a real error.
 */
#include "engine/Checksum.h"

#include "platform/FileStatus.h"
#include "platform/InputFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <vector>

namespace trelvani::engine {

namespace {

constexpr std::size_t ChunkSize = 256 * 1024;

// Eight single-bit steps of one byte value, the same for every register since the steps are linear.
constexpr std::array<std::uint32_t, 256> MakeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i;
        // Entry 1 goes 0x0001, 0xA001, 0xF001 and so on, and ends as 0xC0C1 after the eighth step.
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1) ? (r >> 1) ^ ChecksumPolynomial : r >> 1;
        table[i] = r;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> Table = MakeTable();

[[noreturn]] void Fail(std::error_code error, const std::string& name) {
    throw std::system_error(error, name);
}

// The two overloads let ReadFull and SameBytes work on either reader, whose error calls have
// different names.
std::error_code ReadError(const platform::InputFile& file) {
    return file.error();
}
std::error_code ReadError(const platform::SafeCopy& copy) {
    return copy.readError();
}

// Fills buffer from the file up to its size; fewer bytes only at the end of the file.
template <class Reader>
std::size_t ReadFull(Reader& file, char* buffer, std::size_t size, const std::string& name) {
    std::size_t done = 0;
    while (done < size) {
        const std::ptrdiff_t n = file.read(buffer + done, size - done);
        if (n < 0)
            Fail(ReadError(file), name);
        if (n == 0)
            break;
        // A read may deliver less than asked, so the loop goes on until the piece is full or a
        // read returns 0.
        done += static_cast<std::size_t>(n);
    }
    return done;
}

} // namespace

std::uint32_t ChecksumUpdate(std::uint32_t r, const unsigned char* data, std::size_t size) {
    // The register goes in and comes out, so a file may be split anywhere with the same result.
    // From 0xFFFFFFFF, byte 0xFF picks entry 0 and leaves 0x00FFFFFF.
    for (std::size_t i = 0; i < size; ++i)
        r = (r >> 8) ^ Table[(r ^ data[i]) & 0xFF];
    return r;
}

std::int64_t FileSizeOf(const std::string& name) {
    const auto status = platform::StatusOf(name);
    return status ? status->size : 0;
}

std::uint32_t FileChecksum(const std::string& name) {
    const std::int64_t size = FileSizeOf(name);
    platform::InputFile file(name);
    if (!file.isOpen())
        Fail(file.error(), name);
    // No later piece is larger than the first, so this buffer always suffices: 600 KiB is read as
    // 256, 256 and 88 KiB. An empty file skips the loop and yields ChecksumStart.
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(size, ChunkSize)));
    std::uint32_t r = ChecksumStart;
    // A file that grew since its size was taken counts only up to that size.
    for (std::int64_t left = size; left > 0;) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, ChunkSize));
        if (ReadFull(file, buffer.data(), want, name) != want)
            Fail(std::make_error_code(std::errc::io_error), name + ": shorter than its size");
        r = ChecksumUpdate(r, reinterpret_cast<const unsigned char*>(buffer.data()), want);
        left -= static_cast<std::int64_t>(want);
    }
    return r;
}

namespace {

// Reads both to their ends in step; equal only when they end together with the same bytes.
template <class Reader>
bool SameBytes(platform::InputFile& a, const std::string& aName, Reader& b, const std::string& bName,
               const std::function<bool()>& cancelled) {
    std::vector<char> bufferA(ChunkSize);
    std::vector<char> bufferB(ChunkSize);
    for (;;) {
        if (cancelled && cancelled())
            Fail(std::make_error_code(std::errc::operation_canceled), bName);
        const std::size_t n = ReadFull(a, bufferA.data(), ChunkSize, aName);
        const std::size_t m = ReadFull(b, bufferB.data(), ChunkSize, bName);
        // The lengths are compared first, then only n bytes, since a short last piece leaves older
        // bytes behind it in the buffers.
        if (n != m || std::memcmp(bufferA.data(), bufferB.data(), n) != 0)
            return false;
        // Files that are an exact multiple of ChunkSize need one more round, in which both reads
        // give 0 bytes.
        if (n < ChunkSize)
            return true;
    }
}

} // namespace

bool SameContent(const std::string& source, platform::SafeCopy& copy,
                 const std::function<bool()>& cancelled) {
    platform::InputFile a(source);
    if (!a.isOpen())
        Fail(a.error(), source);
    // The copy has to be switched to reading back before SameBytes reads from it. Its errors carry
    // the source's name.
    if (const auto error = copy.startReadBack())
        Fail(error, source);
    return SameBytes(a, source, copy, source, cancelled);
}

bool SameFileContent(const std::string& source, const std::string& destination,
                     const std::function<bool()>& cancelled, const std::string& destinationRoot) {
    const auto sourceStatus = platform::StatusOf(source);
    const auto destStatus = platform::StatusOf(destination, destinationRoot);
    // These cases answer false without opening a file. A link is refused only on the destination's
    // side.
    if (!sourceStatus || !destStatus || sourceStatus->isDirectory || destStatus->isDirectory ||
        destStatus->isLink || sourceStatus->size != destStatus->size)
        return false;

    platform::InputFile a(source);
    if (!a.isOpen())
        Fail(a.error(), source);
    platform::InputFile b(destination, platform::InputFile::Source::Medium, destinationRoot);
    if (!b.isOpen())
        Fail(b.error(), destination);

    return SameBytes(a, source, b, destination, cancelled);
}

} // namespace trelvani::engine
