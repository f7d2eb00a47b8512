#pragma once

#include <string>
#include <string_view>

namespace trelvani::platform {

// The upper-case form of one character, as the file system compares names without regard to case.
// Characters without a case mapping come back unchanged.
char32_t UpperCase(char32_t c);

// A UTF-8 text in the form in which names are compared without regard to case: two names are equal
// ignoring case exactly when their folded forms are equal.
std::u32string FoldCase(std::string_view text);

} // namespace trelvani::platform
