// Desktop notices on a private session bus (run inside dbus-run-session): a notification server on a thread
// of the test records what Notify carried.
#include "platform/DesktopNotice.h"

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace trelvani::platform {
namespace {

// One Notify call's arguments.
struct Notice {
    std::string app, icon, summary, body;
    std::uint32_t replaces = 99;
    std::int32_t timeout = 0;
    std::vector<std::string> actions;
    std::map<std::string, std::string> hints; // value as type:text
};

int ReadNotice(sd_bus_message* m, Notice& n) {
    const char *app, *icon, *summary, *body;
    int r = sd_bus_message_read(m, "susss", &app, &n.replaces, &icon, &summary, &body);
    if (r < 0)
        return r;
    n.app = app, n.icon = icon, n.summary = summary, n.body = body;
    char** actions = nullptr;
    if ((r = sd_bus_message_read_strv(m, &actions)) < 0)
        return r;
    for (char** a = actions; a && *a; ++a) {
        n.actions.emplace_back(*a);
        free(*a);
    }
    free(actions);
    if ((r = sd_bus_message_enter_container(m, 'a', "{sv}")) < 0)
        return r;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        const char* type = nullptr;
        if ((r = sd_bus_message_read(m, "s", &key)) < 0 ||
            (r = sd_bus_message_peek_type(m, nullptr, &type)) < 0)
            return r;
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

class DesktopNotice : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "runs inside dbus-run-session";
    }
};

TEST_F(DesktopNotice, TheServerGetsTheNoticeWithItsBodyAsText) {
    NotificationServer server;
    ASSERT_TRUE(server.running());
    std::string why;
    ASSERT_TRUE(ShowDesktopNotice("Sicherung „Büro“ fehlgeschlagen", "Ziel <USB> & Co > voll", &why)) << why;
    const auto notices = server.notices();
    ASSERT_EQ(notices.size(), 1u);
    const Notice& n = notices.front();
    EXPECT_EQ(n.app, "Trelvani");
    EXPECT_EQ(n.replaces, 0u);
    EXPECT_EQ(n.icon, "trelvani");
    EXPECT_EQ(n.summary, "Sicherung „Büro“ fehlgeschlagen");
    EXPECT_EQ(n.body, "Ziel &lt;USB&gt; &amp; Co &gt; voll");
    EXPECT_TRUE(n.actions.empty());
    EXPECT_EQ(n.hints, (std::map<std::string, std::string>{{"desktop-entry", "s:de.halvoren.trelvani"},
                                                           {"urgency", "y:2"}}));
    EXPECT_EQ(n.timeout, -1);

    EXPECT_FALSE(ShowDesktopNotice("ablehnen", "", &why));
    EXPECT_EQ(why, "Der Benachrichtigungsdienst hat die Meldung abgelehnt (abgelehnt zum Test).");
}

TEST_F(DesktopNotice, WithoutAServerOrABusItFailsWithAReason) {
    std::string why;
    EXPECT_FALSE(ShowDesktopNotice("Sicherung", "Text", &why));
    EXPECT_EQ(why.rfind("Kein Benachrichtigungsdienst antwortet (", 0), 0u) << why;
    EXPECT_NE(why.find("org.freedesktop.Notifications"), std::string::npos) << why;

    const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/trelvani/bus", 1);
    const bool shown = ShowDesktopNotice("Sicherung", "Text", &why);
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    EXPECT_FALSE(shown);
    EXPECT_EQ(why, "Keine Verbindung zum Sitzungsbus (kein Sitzungsbus: No such file or directory).");
}

} // namespace
} // namespace trelvani::platform
