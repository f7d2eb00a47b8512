// sd-bus calls with their errors as text.
#include "platform/posix/SdBus.h"

#include "platform/Reasons.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace trelvani::platform::posix {

namespace {

// The German reason of an sd-bus call's negative errno.
std::string Reason(int result) {
    // sd-bus reports failure as a negative errno while std::error_code wants the positive number,
    // so -ETIMEDOUT goes in as ETIMEDOUT. Only call this with a negative result.
    return ReasonText({-result, std::generic_category()});
}

// Holds the error slot of a single sd-bus call and frees its strings when the calling function
// returns. Copying is disabled because two copies would free the same strings.
class CallError {
public:
    CallError() = default;
    CallError(const CallError&) = delete;
    CallError& operator=(const CallError&) = delete;
    ~CallError() { sd_bus_error_free(&error_); }
    sd_bus_error* get() { return &error_; }

    // A D-Bus error wins over the bare errno because its name lets NobodyAnswered tell causes
    // apart. With a name but no message, the name doubles as the message. The texts are copied
    // into the strings of BusFailure, so the result outlives the freed error.
    BusFailure failure(int result) const {
        if (sd_bus_error_is_set(&error_))
            return {error_.name, error_.message ? error_.message : error_.name};
        return {{}, Reason(result)};
    }

private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

} // namespace

Bus OpenUserBus(std::chrono::milliseconds timeout, BusFailure& failure) {
    sd_bus* opened = nullptr;
    const int result = sd_bus_open_user(&opened);
    // Ownership is taken before the result is checked, so each return below releases whatever was
    // opened. A null pointer is fine here, since unique_ptr doesn't run its deleter on null.
    Bus bus(opened);
    if (result < 0) {
        // sd-bus says "no medium" when it has no address to try at all.
        failure = {{},
                   std::string("kein Sitzungsbus: ") +
                       (result == -ENOMEDIUM
                            ? "weder DBUS_SESSION_BUS_ADDRESS noch XDG_RUNTIME_DIR ist gesetzt"
                            : Reason(result))};
        return nullptr;
    }
    // A timeout of 5000 ms becomes 5000000 here. CallMethod relies on this setting, as it passes
    // no limit of its own.
    sd_bus_set_method_call_timeout(bus.get(),
                                   static_cast<std::uint64_t>(timeout.count()) * 1000); // microseconds
    return bus;
}

bool NobodyAnswered(const BusFailure& failure) {
    if (failure.name.empty())
        return true; // the connection itself failed or no reply came
    // Only exact names count. Another error, such as org.freedesktop.DBus.Error.AccessDenied,
    // means that someone did answer and refused, so the result is false.
    for (std::string_view name :
         {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
          "org.freedesktop.DBus.Error.NoReply", "org.freedesktop.DBus.Error.Timeout",
          "org.freedesktop.DBus.Error.TimedOut", "org.freedesktop.DBus.Error.Disconnected",
          "org.freedesktop.DBus.Error.NoServer", "org.freedesktop.DBus.Error.Spawn.ChildExited",
          "org.freedesktop.DBus.Error.Spawn.ExecFailed", "org.freedesktop.DBus.Error.Spawn.Failed",
          "org.freedesktop.DBus.Error.Spawn.ServiceNotFound"})
        if (failure.name == name)
            return true;
    return false;
}

std::optional<Message> CallMethod(sd_bus* bus, const BusObject& object, const char* method,
                                  const std::function<int(sd_bus_message*)>& arguments, BusFailure& failure) {
    sd_bus_message* made = nullptr;
    int result =
        sd_bus_message_new_method_call(bus, &made, object.service, object.path, object.interface, method);
    // Owned from here on, so the message is released even when appending the arguments fails.
    Message call(made);
    // An empty function is skipped because calling it would throw. When the message could not be
    // created, arguments is not called either, and the first error is kept.
    if (result >= 0 && arguments)
        result = arguments(call.get());
    if (result < 0) {
        failure = {{}, Reason(result)};
        return std::nullopt;
    }
    CallError error;
    sd_bus_message* answer = nullptr;
    // The 0 selects the connection's own timeout, set in OpenUserBus. An error reply from the
    // service also arrives as a negative result, with its name and message in error.
    result = sd_bus_call(bus, call.get(), 0, error.get(), &answer);
    Message reply(answer);
    if (result < 0) {
        failure = error.failure(result);
        return std::nullopt;
    }
    return reply;
}

std::optional<std::string> StringProperty(sd_bus* bus, const BusObject& object, const char* property,
                                          BusFailure& failure) {
    CallError error;
    char* value = nullptr;
    const int result = sd_bus_get_property_string(bus, object.service, object.path, object.interface,
                                                  property, error.get(), &value);
    if (result < 0) {
        failure = error.failure(result);
        return std::nullopt;
    }
    // sd-bus hands over an allocated string that the caller must free, so it is copied first and
    // released right after.
    std::string text = value ? value : "";
    std::free(value);
    return text;
}

std::optional<std::uint64_t> NumberProperty(sd_bus* bus, const BusObject& object, const char* property,
                                            BusFailure& failure) {
    CallError error;
    std::uint64_t value = 0;
    // The type 't' is an unsigned 64-bit integer, so sd-bus writes eight bytes through the pointer
    // and value must keep that width. A property of another type fails instead of being converted.
    const int result = sd_bus_get_property_trivial(bus, object.service, object.path, object.interface,
                                                   property, error.get(), 't', &value);
    if (result < 0) {
        failure = error.failure(result);
        return std::nullopt;
    }
    return value;
}

std::optional<std::vector<std::string>> ListProperty(sd_bus* bus, const BusObject& object,
                                                     const char* property, BusFailure& failure) {
    CallError error;
    char** values = nullptr;
    const int result = sd_bus_get_property_strv(bus, object.service, object.path, object.interface, property,
                                                error.get(), &values);
    if (result < 0) {
        failure = error.failure(result);
        return std::nullopt;
    }
    std::vector<std::string> list;
    // The array ends with a null pointer, and each string is its own allocation besides the array
    // itself. A null or empty array gives an empty list, which callers can tell from the nullopt
    // of a failed call.
    for (char** value = values; value && *value; ++value) {
        list.emplace_back(*value);
        std::free(*value);
    }
    std::free(values);
    return list;
}

} // namespace trelvani::platform::posix
