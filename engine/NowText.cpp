#include "engine/NowText.h"

#include "platform/LocalTime.h"

#include <stdexcept>

namespace trelvani::engine {

std::string NowText(std::chrono::system_clock::time_point when, const std::locale& locale) {
    // A given-up run's thread may stamp its lines while the next run does: no shared result buffer.
    const std::optional<std::tm> local = platform::LocalCalendar(when);
    if (!local)
        return {};
    return platform::ShortDateLongTime(*local, locale);
}

std::locale UserLocale() {
    try {
        return std::locale("");
    } catch (const std::runtime_error&) {
        return std::locale::classic();
    }
}

} // namespace trelvani::engine
