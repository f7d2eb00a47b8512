// Desktop notices on a private session bus (run inside dbus-run-session): a notification server on a thread
// of the test records what Notify carried.
#include "platform/DesktopNotice.h"
#include "tests/support/NotificationServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace trelvani::platform {
namespace {

using test::Notice;
using test::NotificationServer;

// Tests that need a session bus are skipped when the environment names none. A skip in SetUp also
// keeps the test body from running, so a body may read DBUS_SESSION_BUS_ADDRESS without a null
// check.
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
    // Notification bodies may carry markup, so &, < and > must arrive as entities to show as
    // typed; the summary is plain text and arrives unchanged.
    EXPECT_EQ(n.body, "Ziel &lt;USB&gt; &amp; Co &gt; voll");
    EXPECT_TRUE(n.actions.empty());
    // The recorded hints put the D-Bus type code before the value: s for a string, y for a byte.
    // Urgency 2 is critical.
    EXPECT_EQ(n.hints, (std::map<std::string, std::string>{{"desktop-entry", "s:de.halvoren.trelvani"},
                                                           {"urgency", "y:2"}}));
    // -1 leaves the expiry time to the server.
    EXPECT_EQ(n.timeout, -1);

    // A running server can still refuse; its own error text then ends up in the parentheses of the
    // reason.
    EXPECT_FALSE(ShowDesktopNotice("ablehnen", "", &why));
    EXPECT_EQ(why, "Der Benachrichtigungsdienst hat die Meldung abgelehnt (abgelehnt zum Test).");
}

TEST_F(DesktopNotice, WithoutAServerOrABusItFailsWithAReason) {
    std::string why;
    EXPECT_FALSE(ShowDesktopNotice("Sicherung", "Text", &why));
    // rfind from position 0 tests for a prefix; the rest of the wording is left open except for
    // the service name.
    EXPECT_EQ(why.rfind("Kein Benachrichtigungsdienst antwortet (", 0), 0u) << why;
    EXPECT_NE(why.find("org.freedesktop.Notifications"), std::string::npos) << why;

    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/trelvani/bus", 1);
    const bool shown = ShowDesktopNotice("Sicherung", "Text", &why);
    // Restored before the checks, so later tests in this process find the real bus again.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    EXPECT_FALSE(shown);
    EXPECT_EQ(why, "Keine Verbindung zum Sitzungsbus (kein Sitzungsbus: Datei oder Ordner nicht gefunden).");
}

} // namespace
} // namespace trelvani::platform
