#include "platform/NetworkDrive.h"
#include "platform/Reasons.h"
#include "platform/win32/UncName.h"
#include "platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace trelvani::platform {
namespace {

TEST(UncName, IsWhatWindowsConnects) {
    const struct {
        const char* remote;
        std::optional<std::string> unc;
    } cases[] = {
        {R"(\\server\share)", R"(\\server\share)"},
        {R"(\\server\share\Sicherung\)", R"(\\server\share\Sicherung)"},
        {"//server/share/Sicherung", R"(\\server\share\Sicherung)"},
        {R"(\\server/share\a/b)", R"(\\server\share\a\b)"},
        {"smb://server/share", R"(\\server\share)"},
        {"SMB://server/Freigabe/Bilder%20alt/", R"(\\server\Freigabe\Bilder alt)"},
        {"smb://server/share/%C3%A4", "\\\\server\\share\\\xC3\xA4"},
        {"smb://server/share/100%", R"(\\server\share\100%)"},
        {"smb://server:445/share", std::nullopt}, // Windows takes no port
        {"smb://server/a%2Fb", std::nullopt},     // an escaped separator
        {"smb://server/a%5Cb", std::nullopt},
        {"smb://server/a\\b", std::nullopt},
        {"smb://server/a%0Ab", std::nullopt},
        {"smb://user@server/share", std::nullopt},
        {R"(\\server)", std::nullopt},
        {R"(\\server\..\x)", std::nullopt},
        {"server/share", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win32::UncName(c.remote), c.unc) << c.remote;
}

// A letter that no drive uses, from the end of the alphabet.
char FreeLetter() {
    const DWORD used = GetLogicalDrives();
    for (char letter = 'Z'; letter > 'C'; --letter)
        if (!(used & (1u << (letter - 'A'))))
            return letter;
    return 0;
}

TEST(NetworkDrive, LettersInUseAreNotFree) {
    const char free = FreeLetter();
    ASSERT_NE(free, 0);
    EXPECT_TRUE(DriveLetterFree(free, ""));
    EXPECT_TRUE(DriveLetterFree(static_cast<char>(free - 'A' + 'a'), ""));
    EXPECT_FALSE(DriveLetterFree('C', ""));
    EXPECT_FALSE(DriveLetterFree('c', ""));
}

TEST(NetworkDrive, AFailedConnectionGivesTheSystemsReasonAndLeavesTheLetterFree) {
    const char free = FreeLetter();
    ASSERT_NE(free, 0);
    const std::string drive = {free, ':'};
    NetworkDriveSetup setup;
    const std::string password = "Geheimnis-4711";
    std::string why;
    // No server answers here (under Wine: no network at all); the call must fail, not hang.
    ASSERT_FALSE(ConnectDrive(drive, R"(\\trelvani-test.invalid\share)", "anna", password, setup, &why));
    // No network, no such server, or neither told apart: the system's own reasons for it.
    const DWORD reasons[] = {ERROR_NO_NETWORK, ERROR_BAD_NETPATH, ERROR_BAD_NET_NAME,
                             ERROR_NO_NET_OR_BAD_PATH};
    EXPECT_TRUE(std::any_of(std::begin(reasons), std::end(reasons), [&](DWORD e) {
        return why == ReasonText(win32::Win32Error(e));
    })) << why;
    EXPECT_EQ(why.find(password), std::string::npos);
    EXPECT_TRUE(DriveLetterFree(free, ""));
    wchar_t remote[512] = {};
    DWORD size = 512;
    const std::wstring local = {static_cast<wchar_t>(free), L':'};
    EXPECT_NE(WNetGetConnectionW(local.c_str(), remote, &size), static_cast<DWORD>(NO_ERROR));

    // The same through the started form, which has ended when it is handed out.
    const auto call = StartConnectDrive(drive, "smb://trelvani-test.invalid/share", "", "", setup);
    EXPECT_TRUE(call->Finished());
    std::string startedWhy;
    EXPECT_FALSE(call->Wait(&startedWhy));
    EXPECT_EQ(startedWhy, why) << "both forms give the system's reason for the same failure";
}

TEST(NetworkDrive, RefusesWhatNamesNoDriveOrShare) {
    const NetworkDriveSetup setup;
    const struct {
        const char* drive;
        const char* remote;
        const char* reason;
    } cases[] = {
        {"Z", R"(\\server\share)", "kein Laufwerksbuchstabe"},
        {"1:", R"(\\server\share)", "kein Laufwerksbuchstabe"},
        {"Z:", "server", "kein Name einer Netzwerkfreigabe"},
        {"Z:", "smb://server:445/share", "kein Name einer Netzwerkfreigabe"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(ConnectDrive(c.drive, c.remote, "", "", setup, &why)) << c.drive << " " << c.remote;
        EXPECT_EQ(why.rfind(c.reason, 0), 0u) << why;
    }
}

TEST(NetworkDrive, DisconnectingALetterThatIsNotConnectedFails) {
    const char free = FreeLetter();
    ASSERT_NE(free, 0);
    std::string why;
    EXPECT_FALSE(DisconnectDrive({free, ':'}, NetworkDriveSetup{}, &why));
    EXPECT_EQ(why, std::string("nicht verbunden: ") + free + ":");
    EXPECT_FALSE(StartDisconnectDrive("?:", NetworkDriveSetup{})->Wait(&why));
    EXPECT_EQ(why.rfind("kein Laufwerksbuchstabe", 0), 0u) << why;
}

} // namespace
} // namespace trelvani::platform
