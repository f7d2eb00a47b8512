#pragma once
// The few sd-bus pieces that the schedules and the desktop notices need: a connection to the user's bus
// whose every call waits a bounded time, a method call, and its failure as text.

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelvani::platform::posix {

struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;

struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// Why a call failed: the D-Bus error's name and message; a failure on this side has no name and the
// system's reason as its message.
struct BusFailure {
    std::string name;
    std::string message;
};

// The user's session bus (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus); no call on it waits longer
// than timeout for its reply.
Bus OpenUserBus(std::chrono::milliseconds timeout, BusFailure& failure);

// Whether the failure means that nobody answered: no bus, a name that has no owner and cannot be started,
// no reply in time.
bool NobodyAnswered(const BusFailure& failure);

struct BusObject {
    const char* service;
    const char* path;
    const char* interface;
};

// Calls method; arguments (when given) appends the call's arguments and returns a negative errno on failure.
// The reply, or nothing with failure filled in.
std::optional<Message> CallMethod(sd_bus* bus, const BusObject& object, const char* method,
                                  const std::function<int(sd_bus_message*)>& arguments, BusFailure& failure);

// A property of type "s", of type "t"; nothing with failure filled in.
std::optional<std::string> StringProperty(sd_bus* bus, const BusObject& object, const char* property,
                                          BusFailure& failure);
std::optional<std::uint64_t> NumberProperty(sd_bus* bus, const BusObject& object, const char* property,
                                            BusFailure& failure);
// A property of type "as".
std::optional<std::vector<std::string>> ListProperty(sd_bus* bus, const BusObject& object,
                                                     const char* property, BusFailure& failure);

} // namespace trelvani::platform::posix
