#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trelvani::platform {

// Text files without a byte-order mark are in the system's own encoding: UTF-8 on Linux, the ANSI
// code page (1252 on a German Windows) on Windows. The program works in UTF-8 and converts only
// where such a file's bytes are made or read.

inline constexpr std::string_view Utf8Mark{"\xEF\xBB\xBF", 3};

// Whether every character of utf8 has a form of its own in that encoding: a name the code page
// cannot hold would otherwise come out as another name or a '?'.
bool FitsPlainText(std::string_view utf8);

// utf8 in that encoding; nothing when a character does not fit.
std::optional<std::string> ToPlainText(std::string_view utf8);

// The bytes of a file without a mark, as UTF-8.
std::string FromPlainText(std::string_view bytes);

// A whole text file's bytes: in the plain encoding when every character fits, else UTF-8 after its
// mark, which every editor reads and which keeps every name exact.
std::string TextFileBytes(std::string_view utf8);

} // namespace trelvani::platform
