// libFuzzer target: the update server's version answer. Any bytes give either a version or the error
// text, never both; the version is what the leading digits and commas say, and nothing after them counts.
#include "about/InfoFormat.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

using trelvani::about::ReadServerVersion;
using trelvani::about::ServerVersion;

namespace {

bool Same(const ServerVersion& a, const ServerVersion& b) {
    return a.value == b.value && a.error == b.error;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The dialog reads the body as UTF-8, as here.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ServerVersion read = ReadServerVersion(text);
    if (read.value.has_value() == !read.error.isEmpty())
        std::abort();

    qsizetype end = 0;
    std::size_t digits = 0, commas = 0;
    std::string plain; // the run in the C locale's notation
    while (end < text.size() && ((text[end] >= u'0' && text[end] <= u'9') || text[end] == u',')) {
        const char c = static_cast<char>(text[end].unicode());
        if (c == ',') {
            ++commas;
            plain += '.';
        } else {
            ++digits;
            plain += c;
        }
        ++end;
    }
    const QString run = text.left(end);
    // Only the run counts: the same run with something else behind it reads the same.
    if (!Same(ReadServerVersion(run), read) ||
        !Same(ReadServerVersion(run + QStringLiteral("\r\n1,5")), read))
        std::abort();
    if (read.value) {
        if (!std::isfinite(*read.value) || *read.value < 0 || commas > 1 || digits == 0)
            std::abort();
        if (*read.value != std::strtod(plain.c_str(), nullptr))
            std::abort();
    } else {
        // A plain number that fits a double is never refused.
        const std::string integer = plain.substr(0, plain.find('.'));
        const std::size_t zeros = std::min(integer.find_first_not_of('0'), integer.size());
        if (commas <= 1 && digits > 0 && integer.size() - zeros < 300)
            std::abort();
        if (!read.error.contains(run))
            std::abort();
    }
    return 0;
}
