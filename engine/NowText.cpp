#include "engine/NowText.h"

#include <ctime>
#include <iomanip>
#include <sstream>

namespace trelvani::engine {

std::string NowText(std::chrono::system_clock::time_point when, const std::locale& locale) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    // The engine runs on one thread, so the shared result of localtime is safe to read here.
    const std::tm* local = std::localtime(&t);
    if (!local)
        return {};
    std::ostringstream out;
    out.imbue(locale);
    out << std::put_time(local, "%x %X");
    return out.str();
}

std::locale UserLocale() {
    try {
        return std::locale("");
    } catch (const std::runtime_error&) {
        return std::locale::classic();
    }
}

} // namespace trelvani::engine
