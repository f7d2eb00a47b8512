#pragma once

#include "platform/FileCopy.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace trelvani::engine {

// The engine's own checksum: a reflected cyclic checksum with the 16-bit polynomial 0xA001 run in a
// 32-bit register that starts at 0xFFFFFFFF, with no final step. The upper half only empties
// during the first two bytes, so one-byte files keep 0x00FF up there.
inline constexpr std::uint16_t ChecksumPolynomial = 0xA001;
inline constexpr std::uint32_t ChecksumStart = 0xFFFFFFFF;

// Runs bytes through the register, a byte at a time by table.
std::uint32_t ChecksumUpdate(std::uint32_t register_, const unsigned char* data, std::size_t size);

// The size of the file at name, links followed; 0 when it cannot be found.
std::int64_t FileSizeOf(const std::string& name);

// The checksum of the first FileSizeOf(name) bytes of the file, read in chunks.
// Throws std::system_error when the file cannot be opened or read, or ends early.
std::uint32_t FileChecksum(const std::string& name);

// True only when both files exist, have the same size and the same bytes. The destination is read
// back from its medium where the system allows it, so a copy that the device spoiled shows.
// Throws std::system_error when a file that exists cannot be read, and with
// std::errc::operation_canceled when cancelled answers true between two pieces.
// With destinationRoot, no link below it is followed on the destination's side.
bool SameFileContent(const std::string& source, const std::string& destination,
                     const std::function<bool()>& cancelled = {}, const std::string& destinationRoot = {});

// True only when the copy, read back from its medium, holds exactly the source's bytes. Throws as
// SameFileContent does.
bool SameContent(const std::string& source, platform::SafeCopy& copy,
                 const std::function<bool()>& cancelled = {});

} // namespace trelvani::engine
