#pragma once
// A notification server for tests, on the session bus of the test's own (dbus-run-session or a user
// manager's): what the program's desktop notices carried.

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace trelvani::test {

// One Notify call's arguments.
struct Notice {
    std::string app, icon, summary, body;
    std::uint32_t replaces = 99;
    std::int32_t timeout = 0;
    std::vector<std::string> actions;
    std::map<std::string, std::string> hints; // value as type:text
};

// Reads the arguments of one Notify call.
int ReadNotice(sd_bus_message* m, Notice& n);

// Owns org.freedesktop.Notifications on the session bus while it lives; a summary "ablehnen" is answered
// with an error.
class NotificationServer {
public:
    NotificationServer() {
        if (sd_bus_open_user(&bus_) < 0 ||
            sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/Notifications",
                                     "org.freedesktop.Notifications", Table, this) < 0 ||
            sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0) < 0)
            return;
        running_ = true;
        thread_ = std::thread([this] {
            while (running_)
                if (sd_bus_process(bus_, nullptr) == 0)
                    sd_bus_wait(bus_, 50000);
        });
    }
    ~NotificationServer() {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
        sd_bus_flush_close_unref(bus_);
    }
    bool running() const { return running_; }
    std::vector<Notice> notices() {
        std::lock_guard lock(mutex_);
        return notices_;
    }

private:
    static int Notify(sd_bus_message* m, void* self, sd_bus_error* error) {
        Notice notice;
        if (const int r = ReadNotice(m, notice); r < 0)
            return r;
        auto* server = static_cast<NotificationServer*>(self);
        std::lock_guard lock(server->mutex_);
        server->notices_.push_back(notice);
        if (notice.summary == "ablehnen")
            return sd_bus_error_set(error, "org.freedesktop.DBus.Error.Failed", "abgelehnt zum Test");
        return sd_bus_reply_method_return(m, "u", static_cast<std::uint32_t>(server->notices_.size()));
    }
    static constexpr sd_bus_vtable Table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", Notify, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    sd_bus* bus_ = nullptr;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Notice> notices_;
};

} // namespace trelvani::test
