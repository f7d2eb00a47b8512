#pragma once

namespace trelvani::platform {

// The upper-case form of one character, as the file system compares names without regard to case.
// Characters without a case mapping come back unchanged.
char32_t UpperCase(char32_t c);

} // namespace trelvani::platform
