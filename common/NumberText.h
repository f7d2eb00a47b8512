#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trelvani::common {

// The parts of a number format that number texts depend on.
struct NumberFormat {
    std::string decimalSeparator = ".";
    // The format of the user's locale.
    static NumberFormat User();
};

// The text without what lies at either end up to code 32: blanks and control characters.
std::string_view Stripped(std::string_view text);

// A 32-bit integer in decimal, or hexadecimal behind "0x" (any case) or "$", with an optional sign.
// Hexadecimal takes the full 32 bits (0xFFFFFFFF is -1). Nothing for any other text.
std::optional<std::int32_t> ParseInteger(std::string_view text);

// A floating-point number written with the format's decimal separator and no thousands separator,
// optionally with an exponent ("1,5E-7"); blanks around it are allowed. Nothing for any other text.
std::optional<double> ParseFloat(std::string_view text, const NumberFormat& format);

// General notation with at most 15 significant digits: fixed while the value is at least 0.00001
// and has at most 15 digits before the separator, else scientific ("1E20", "1,5E-7").
std::string FormatFloat(double value, const NumberFormat& format);

} // namespace trelvani::common
