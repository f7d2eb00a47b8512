/*
 * Converts between text and numbers with a decimal separator passed in by the caller, whatever the
 * C locale is. Both parsers insist on using up the whole text, so trailing characters reject it;
 * ParseFloat strips blanks first, ParseInteger does not. FormatFloat prints once in scientific
 * form and then rearranges the digits.
 */
#include "common/NumberText.h"

#include "platform/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace trelvani::common {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::string_view Stripped(std::string_view s) {
    // The cast keeps UTF-8 bytes above 127 from comparing as negative where char is signed, which
    // would strip them as blanks.
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

NumberFormat NumberFormat::User() {
    return {platform::UserDecimalSeparator()};
}

std::optional<std::int32_t> ParseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    // Parsing into an unsigned type admits no further sign, so "--5" and "$-5" fail here.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    if (base == 16) {
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
        // Negation wraps within 32 bits: "-$1" becomes 0xFFFFFFFF and so -1.
        const auto bits =
            static_cast<std::uint32_t>(negative ? 0u - static_cast<std::uint32_t>(value) : value);
        return static_cast<std::int32_t>(bits);
    }
    // The negative range reaches one further, and the negation below runs in 64 bits so that
    // -2147483648 does not overflow.
    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    if (value > limit)
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value)
                                              : static_cast<std::int64_t>(value));
}

std::optional<double> ParseFloat(std::string_view text, const NumberFormat& format) {
    text = Stripped(text);
    // Check the whole grammar first, then hand a "."-form to the locale-free converter.
    std::string plain;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        plain += text[i++];
    // The power of ten of the first non-zero digit, to tell an underflow from an overflow.
    std::int64_t lead = 0;
    bool nonZero = false;
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        // Digits before the separator count once a non-zero one was seen: "123" gives 2.
        if (nonZero)
            ++lead;
        nonZero = nonZero || text[i] != '0';
        plain += text[i++], ++digits;
    }
    const std::string_view sep = format.decimalSeparator;
    if (!sep.empty() && text.substr(i, sep.size()) == sep) {
        plain += '.';
        i += sep.size();
        while (i < text.size() && IsDigit(text[i])) {
            // "0.001" gives -3: both zeros and the 1 itself count down.
            if (!nonZero)
                --lead;
            nonZero = nonZero || text[i] != '0';
            plain += text[i++], ++digits;
        }
    }
    // One digit on either side is enough: "5." and ".5" pass under a "." separator, a lone "."
    // does not.
    if (digits == 0)
        return std::nullopt;
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        plain += 'e';
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            plain += text[i++];
        }
        std::size_t expDigits = 0;
        while (i < text.size() && IsDigit(text[i])) {
            // The cap keeps a long run of exponent digits from overflowing; plain still gets them
            // all.
            exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
            plain += text[i++], ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
        if (negative)
            exponent = -exponent;
    }
    if (i != text.size())
        return std::nullopt;
    // from_chars accepts a leading minus but no plus.
    const char* first = plain.data();
    if (*first == '+')
        ++first;
    double value = 0;
    const auto [end, error] = std::from_chars(first, plain.data() + plain.size(), value);
    if (end != plain.data() + plain.size())
        return std::nullopt;
    // Too small for a double reads as zero, as the C library's strtod gives it; too large is no number.
    if (error == std::errc::result_out_of_range && lead + exponent < 0)
        return plain.front() == '-' ? -0.0 : 0.0;
    // What is left is too large: "1E400" has lead 0 and exponent 400, while "1E-400" has already
    // returned zero.
    if (error != std::errc())
        return std::nullopt;
    return value;
}

std::string FormatFloat(double value, const NumberFormat& format) {
    // NaN and the infinities go first: the steps below look for an "e" in the printed text, which
    // these values do not have.
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (value == 0)
        return "0";

    // 15 significant digits: d.dddddddddddddde±x
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", value);
    std::string s(buf);
    const auto e = s.find('e');
    const int exponent = std::stoi(s.substr(e + 1));
    std::string mantissa = s.substr(0, e);
    const bool negative = mantissa[0] == '-';
    std::string digits;
    // Keeping digits alone drops the sign and whatever decimal point the C locale made snprintf
    // print.
    for (char c : mantissa)
        if (IsDigit(c))
            digits += c;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out = negative ? "-" : "";
    // The exponent is taken after rounding, so 999999999999999.9 has exponent 15 and comes out as
    // "1E15".
    const bool fixed = exponent < 15 && std::fabs(value) >= 0.00001;
    if (fixed) {
        if (exponent < 0) {
            // 0.05 has exponent -2 and digits "5": one zero goes between separator and digits.
            out += "0" + format.decimalSeparator + std::string(static_cast<std::size_t>(-exponent - 1), '0') +
                   digits;
        } else {
            const auto whole = static_cast<std::size_t>(exponent) + 1;
            // 1200 has digits "12" and whole 4, so two zeros are put back; 12.5 has "125" and
            // whole 2, so the separator goes after "12".
            if (digits.size() <= whole) {
                out += digits + std::string(whole - digits.size(), '0');
            } else {
                out += digits.substr(0, whole) + format.decimalSeparator + digits.substr(whole);
            }
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1)
        out += format.decimalSeparator + digits.substr(1);
    out += 'E';
    out += std::to_string(exponent);
    return out;
}

} // namespace trelvani::common
