// Notices through the desktop's notification server (org.freedesktop.Notifications) on the session bus.
#include "platform/DesktopNotice.h"

#include "platform/posix/SdBus.h"

#include <chrono>
#include <cstdint>

namespace trelvani::platform {

namespace {

// A program without a window waits for the desktop only briefly.
constexpr std::chrono::seconds CallTimeout{5};

// Servers may read a subset of markup in the body: the text stays text.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

bool Fail(std::string* why, std::string text) {
    if (why)
        *why = std::move(text);
    return false;
}

} // namespace

bool ShowDesktopNotice(const std::string& summary, const std::string& body, std::string* why) {
    posix::BusFailure failure;
    const posix::Bus bus = posix::OpenUserBus(CallTimeout, failure);
    if (!bus)
        return Fail(why, "Keine Verbindung zum Sitzungsbus (" + failure.message + ").");
    const std::string text = Escaped(body);
    const auto reply = posix::CallMethod(
        bus.get(),
        {"org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications"},
        "Notify",
        [&](sd_bus_message* m) {
            int r = sd_bus_message_append(m, "susss", "Trelvani", std::uint32_t{0}, "trelvani",
                                          summary.c_str(), text.c_str());
            if (r >= 0)
                r = sd_bus_message_append(m, "as", 0); // no actions
            if (r >= 0)
                r = sd_bus_message_append(m, "a{sv}", 2, "desktop-entry", "s", "de.halvoren.trelvani",
                                          "urgency", "y",
                                          std::uint8_t{2}); // critical: a backup that failed stays on screen
            if (r >= 0)
                r = sd_bus_message_append(m, "i", std::int32_t{-1}); // the server's own time
            return r;
        },
        failure);
    if (!reply)
        return Fail(why,
                    posix::NobodyAnswered(failure)
                        ? "Kein Benachrichtigungsdienst antwortet (" + failure.message + ")."
                        : "Der Benachrichtigungsdienst hat die Meldung abgelehnt (" + failure.message + ").");
    return true;
}

} // namespace trelvani::platform
