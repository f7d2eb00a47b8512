#pragma once

#include <string>
#include <string_view>

namespace trelvani::platform {

// Decodes UTF-8 into code points. A byte that is not part of a valid sequence becomes a
// code point of its own (0xDC00 + byte), so every input decodes and distinct bytes stay distinct.
std::u32string DecodeUtf8(std::string_view text);

// Appends one code point as UTF-8; the stand-ins for undecodable bytes become those bytes again.
void AppendUtf8(std::string& out, char32_t c);

// Code points from DecodeUtf8 back to UTF-8, byte for byte what was decoded.
std::string EncodeUtf8(std::u32string_view text);

// Whether the bytes are UTF-8 throughout.
bool IsValidUtf8(std::string_view text);

// Whether the text holds a C0 control character or DEL, which no name or path shown to the user should.
bool HasControlCharacter(std::string_view text);

} // namespace trelvani::platform
