/*
 * Unpacks one Notify call into a Notice, in the order of its signature susssasa{sv}i: sd-bus reads
 * a message front to back, so each step starts where the one before it stopped.
 */
#include "tests/support/NotificationServer.h"

#include <cstdlib>

namespace trelvani::test {

int ReadNotice(sd_bus_message* m, Notice& n) {
    const char *app, *icon, *summary, *body;
    int r = sd_bus_message_read(m, "susss", &app, &n.replaces, &icon, &summary, &body);
    if (r < 0)
        return r;
    n.app = app, n.icon = icon, n.summary = summary, n.body = body;
    char** actions = nullptr;
    if ((r = sd_bus_message_read_strv(m, &actions)) < 0)
        return r;
    // The string list and its strings belong to the caller, unlike the texts above, which point
    // into the message.
    for (char** a = actions; a && *a; ++a) {
        n.actions.emplace_back(*a);
        free(*a);
    }
    free(actions);
    if ((r = sd_bus_message_enter_container(m, 'a', "{sv}")) < 0)
        return r;
    // Entering gives 0 at the array's end and a negative number on failure; the check after the
    // loop tells them apart.
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        const char* type = nullptr;
        if ((r = sd_bus_message_read(m, "s", &key)) < 0 ||
            (r = sd_bus_message_peek_type(m, nullptr, &type)) < 0)
            return r;
        // A byte 1 becomes "y:1"; types other than s and y keep just the prefix.
        std::string value = std::string(type) + ":";
        if (std::string(type) == "s") {
            const char* text = nullptr;
            r = sd_bus_message_read(m, "v", "s", &text);
            value += text ? text : "";
        } else if (std::string(type) == "y") {
            std::uint8_t byte = 0;
            r = sd_bus_message_read(m, "v", "y", &byte);
            value += std::to_string(byte);
        } else
            r = sd_bus_message_skip(m, "v");
        if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0)
            return r;
        n.hints[key] = value;
    }
    if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0)
        return r;
    return sd_bus_message_read(m, "i", &n.timeout);
}

} // namespace trelvani::test
