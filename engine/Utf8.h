#pragma once

#include <string>
#include <string_view>

namespace trelvani::engine {

// Decodes UTF-8 into code points. A byte that is not part of a valid sequence becomes a
// code point of its own (0xDC00 + byte), so every input decodes and distinct bytes stay distinct.
std::u32string DecodeUtf8(std::string_view text);

} // namespace trelvani::engine
