#pragma once

#include "platform/DirectorySearch.h"

#include <cstdint>

namespace trelvani::platform {

// LocalDayCount for a given offset from UTC in seconds: each backend only finds the system's offset.
double DayCountAtOffset(const FileTime& time, std::int64_t offsetSeconds);

} // namespace trelvani::platform
