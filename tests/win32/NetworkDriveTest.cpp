/*
 * Checks how a network share gets a drive letter: the translation of its name to UNC form, the
 * real system calls, and the decisions about which letters this program may connect or cancel. The
 * real connection calls are driven into failure, since no server is there to answer. The decisions
 * run against RecordingWNet, which notes each call's arguments, returns the result a test has set
 * and keeps a map of connected letters. Tests change that map directly to play the user working in
 * Explorer, then look at both the answer and the recorded calls, because a refusal must not reach
 * the system.
 */
#include "platform/NetworkDrive.h"
#include "platform/Reasons.h"
#include "platform/win32/DriveConnections.h"
#include "platform/win32/UncName.h"
#include "platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

namespace trelvani::platform {
namespace {

// Slashes of both kinds are accepted in a UNC name, and a trailing one is dropped. In an smb name,
// %20 becomes a space and %C3%A4 the two UTF-8 bytes of one character, while the lone % in "100%"
// stays as it is. Escapes that would yield a separator or a control character give no name at all,
// as do a server without a share and a ".." part.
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
    // Bit 0 stands for A:, so Z: is bit 25. The search runs from Z down to D and returns 0 if all
    // of those are taken, which the callers assert against before they use the letter.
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
    // This relies on the machine having a C: drive. FreeLetter stops at D, so it cannot hand out
    // the same letter.
    EXPECT_FALSE(DriveLetterFree('C', ""));
    EXPECT_FALSE(DriveLetterFree('c', ""));
}

TEST(NetworkDrive, AFailedConnectionGivesTheSystemsReasonAndLeavesTheLetterFree) {
    const char free = FreeLetter();
    ASSERT_NE(free, 0);
    const std::string drive = {free, ':'};
    NetworkDriveSetup setup;
    // A recognisable text, so that the search further down can show that the reason given to the
    // user does not carry the password.
    const std::string password = "Geheimnis-4711";
    std::string why;
    // No server answers here (under Wine: no network at all); the call must fail, not hang.
    ASSERT_FALSE(ConnectDrive(drive, R"(\\trelvani-test.invalid\share)", "anna", password, setup, &why));
    // No network, no such server, or neither told apart: the system's own reasons for it.
    const DWORD reasons[] = {ERROR_NO_NETWORK, ERROR_BAD_NETPATH, ERROR_BAD_NET_NAME,
                             ERROR_NO_NET_OR_BAD_PATH};
    // The reason must equal one of the system's texts exactly. Which one comes depends on the
    // machine's network, hence the choice of four.
    EXPECT_TRUE(std::any_of(std::begin(reasons), std::end(reasons), [&](DWORD e) {
        return why == ReasonText(win32::Win32Error(e));
    })) << why;
    EXPECT_EQ(why.find(password), std::string::npos);
    EXPECT_TRUE(DriveLetterFree(free, ""));
    wchar_t remote[512] = {};
    DWORD size = 512;
    const std::wstring local = {static_cast<wchar_t>(free), L':'};
    // Asks Windows directly instead of the code under test: any result but NO_ERROR means that the
    // letter has no connection to report.
    EXPECT_NE(WNetGetConnectionW(local.c_str(), remote, &size), static_cast<DWORD>(NO_ERROR));

    // The same through the started form, which has ended when it is handed out.
    const auto call = StartConnectDrive(drive, "smb://trelvani-test.invalid/share", "", "", setup);
    // Finished is checked before Wait, so a call that was still running could not hide behind the
    // waiting. The smb form and the missing login must not alter the reason, since the failure
    // lies in reaching the server.
    EXPECT_TRUE(call->Finished());
    std::string startedWhy;
    EXPECT_FALSE(call->Wait(&startedWhy));
    EXPECT_EQ(startedWhy, why) << "both forms give the system's reason for the same failure";
}

// These inputs are refused before any connection is tried, so no server is needed. "Z" lacks the
// colon and "1:" the letter; "server" is no share name, and a port cannot be passed on to Windows.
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
        // rfind with position 0 matches at the start only, so this is a prefix test: the reason
        // may go on with details after the fixed words.
        EXPECT_EQ(why.rfind(c.reason, 0), 0u) << why;
    }
}

TEST(NetworkDrive, DisconnectingALetterThatIsNotConnectedFails) {
    const char free = FreeLetter();
    ASSERT_NE(free, 0);
    std::string why;
    // The letter is free, so there is nothing to cancel, and the reason names the drive. The
    // started form below reports a malformed drive through Wait, not by failing to return a call.
    EXPECT_FALSE(DisconnectDrive({free, ':'}, NetworkDriveSetup{}, &why));
    EXPECT_EQ(why, std::string("nicht verbunden: ") + free + ":");
    EXPECT_FALSE(StartDisconnectDrive("?:", NetworkDriveSetup{})->Wait(&why));
    EXPECT_EQ(why.rfind("kein Laufwerksbuchstabe", 0), 0u) << why;
}

// The system's connection calls as a stand-in that records them and keeps the letters it was told
// about: Wine's WNet connects nothing (ERROR_NO_NETWORK), so the decisions around the calls are
// tested here, and the real calls above.
class RecordingWNet final : public win32::WNet {
public:
    // The arguments of one AddConnection call, copied because the pointers need not outlive it.
    // The optional members keep a null pointer apart from an empty string; to Windows, null means
    // the default credentials, while an empty password is a password.
    struct Added {
        DWORD type = 0;
        std::wstring local;
        std::wstring remote;
        std::optional<std::wstring> password;
        std::optional<std::wstring> user;
        DWORD flags = 0;
    };
    struct Cancelled {
        std::wstring local;
        DWORD flags = 0;
        BOOL force = FALSE;
    };

    std::vector<Added> added;
    std::vector<Cancelled> cancelled;
    // Stands for the system's view of the letters. Both the calls below and the tests write to it,
    // and GetConnection and LogicalDrives answer from it. Keys are upper-case letters.
    std::map<wchar_t, std::wstring> connected; // letter -> share
    // One bit per letter, with A: as bit 0, so C: is 1 << 2 = 4. It is separate from the map
    // because a local disk is in use without having a share.
    DWORD localDrives = 1u << ('C' - 'A');
    DWORD addResult = NO_ERROR;
    DWORD cancelResult = NO_ERROR;

    // The call is recorded even when it is set to fail, so tests can count attempts. The letter
    // enters the map only on NO_ERROR, as a failed connection leaves none behind. The local name
    // must not be empty: at(0) would throw.
    DWORD AddConnection(const NETRESOURCEW& resource, const wchar_t* password, const wchar_t* userName,
                        DWORD flags) override {
        Added call{resource.dwType,
                   resource.lpLocalName ? resource.lpLocalName : L"",
                   resource.lpRemoteName ? resource.lpRemoteName : L"",
                   password ? std::optional<std::wstring>(password) : std::nullopt,
                   userName ? std::optional<std::wstring>(userName) : std::nullopt,
                   flags};
        added.push_back(call);
        if (addResult == NO_ERROR)
            connected[call.local.at(0)] = call.remote;
        return addResult;
    }
    // With a failing cancelResult the letter stays in the map, so the connection goes on existing
    // for the queries that follow.
    DWORD CancelConnection(const wchar_t* localName, DWORD flags, BOOL force) override {
        cancelled.push_back({localName, flags, force});
        if (cancelResult == NO_ERROR)
            connected.erase(localName[0]);
        return cancelResult;
    }
    // The lookup takes the first character as it comes, so "x:" would miss an entry made as 'X'.
    // remoteName is left untouched when the letter is not connected.
    DWORD GetConnection(const wchar_t* localName, std::wstring& remoteName) override {
        const auto found = connected.find(localName[0]);
        if (found == connected.end())
            return ERROR_NOT_CONNECTED;
        remoteName = found->second;
        return NO_ERROR;
    }
    // Joins local disks and connected shares into one mask: C: alone gives 4, and with X: (bit 23)
    // added it is 4 | 0x800000.
    DWORD LogicalDrives() override {
        DWORD drives = localDrives;
        for (const auto& [letter, share] : connected)
            drives |= 1u << (letter - L'A');
        return drives;
    }
};

// The reason expected whenever Connect refuses a letter in use, be it a local disk, the user's
// connection or one of ours with another share or login.
const std::string Taken = ReasonText(win32::Win32Error(ERROR_ALREADY_ASSIGNED));

// The lower-case letter and the smb name go in, and the system must receive "X:" and the backslash
// form. Ours is then true because this object made the connection, and LetterFree is false because
// the letter now shows up as connected.
TEST(DriveConnections, ConnectHandsTheSystemTheLetterTheUncNameAndTheLogin) {
    RecordingWNet net;
    win32::DriveConnections drives(net);
    std::string why;
    ASSERT_TRUE(drives.Connect("x:", "smb://server/Freigabe/Bilder", "anna", "Geheimnis-4711", &why)) << why;
    ASSERT_EQ(net.added.size(), 1u);
    const auto& call = net.added[0];
    EXPECT_EQ(call.type, static_cast<DWORD>(RESOURCETYPE_DISK));
    EXPECT_EQ(call.local, L"X:");
    EXPECT_EQ(call.remote, LR"(\\server\Freigabe\Bilder)");
    EXPECT_EQ(call.password, std::optional<std::wstring>(L"Geheimnis-4711"));
    EXPECT_EQ(call.user, std::optional<std::wstring>(L"anna"));
    EXPECT_EQ(call.flags, 0u) << "not remembered after the session";
    EXPECT_TRUE(drives.Ours('X'));
    EXPECT_FALSE(drives.LetterFree('X'));
}

TEST(DriveConnections, AnEmptyPasswordOrUserNameIsNoneGiven) {
    RecordingWNet net;
    win32::DriveConnections drives(net);
    // A null pointer for the reason is allowed; the result alone tells whether the connection was
    // made.
    ASSERT_TRUE(drives.Connect("Y:", R"(\\server\share)", "", "", nullptr));
    ASSERT_EQ(net.added.size(), 1u);
    EXPECT_EQ(net.added[0].password, std::nullopt) << "null: the logged-on user's credentials";
    EXPECT_EQ(net.added[0].user, std::nullopt);
}

TEST(DriveConnections, AFailedConnectionIsNotOurs) {
    RecordingWNet net;
    net.addResult = ERROR_LOGON_FAILURE;
    win32::DriveConnections drives(net);
    std::string why;
    EXPECT_FALSE(drives.Connect("X:", R"(\\server\share)", "anna", "falsch", &why));
    EXPECT_EQ(why, ReasonText(win32::Win32Error(ERROR_LOGON_FAILURE)));
    EXPECT_EQ(why.find("falsch"), std::string::npos);
    EXPECT_FALSE(drives.Ours('X'));
    // The user connects the letter afterwards: it stays theirs.
    net.connected[L'X'] = LR"(\\server\share)";
    // Ours must come from a connection that succeeded, not from one that was merely tried.
    // Otherwise the attempt above would give the program a claim on the user's later connection to
    // the very same share.
    EXPECT_FALSE(drives.Disconnect("X:", &why));
    EXPECT_TRUE(net.cancelled.empty());
}

TEST(DriveConnections, OurConnectionIsCancelledForcedAndForgotten) {
    RecordingWNet net;
    win32::DriveConnections drives(net);
    ASSERT_TRUE(drives.Connect("X:", R"(\\server\share)", "anna", "pw", nullptr));
    std::string why;
    // The letter is given in lower case here and in upper case at the connect, so the record of
    // our letters must not depend on case.
    ASSERT_TRUE(drives.Disconnect("x:", &why)) << why;
    ASSERT_EQ(net.cancelled.size(), 1u);
    EXPECT_EQ(net.cancelled[0].local, L"X:");
    EXPECT_EQ(net.cancelled[0].flags, 0u);
    EXPECT_EQ(net.cancelled[0].force, TRUE);
    EXPECT_FALSE(drives.Ours('X'));
    // The user maps the same share on the same letter in Explorer: no longer ours to cancel, nor to
    // answer for.
    net.connected[L'X'] = LR"(\\server\share)";
    // The share and the letter are the same as before, so comparing them could not tell the two
    // connections apart. The refusal depends on our claim having been dropped at the successful
    // cancel.
    EXPECT_FALSE(drives.Disconnect("X:", &why));
    EXPECT_EQ(why, "nicht von diesem Programm verbunden: X:");
    EXPECT_EQ(net.cancelled.size(), 1u);
    EXPECT_FALSE(drives.Connect("X:", R"(\\server\share)", "anna", "pw", &why));
    EXPECT_EQ(why, Taken);
    EXPECT_EQ(net.added.size(), 1u);
}

// If the claim were dropped on failure, the second attempt would be refused as a connection not
// made by this program and the letter would stay connected. Keeping it allows a retry once the
// open files are closed; the count of 2 covers the failed and the successful call.
TEST(DriveConnections, ACancelThatFailsKeepsTheConnectionOurs) {
    RecordingWNet net;
    win32::DriveConnections drives(net);
    ASSERT_TRUE(drives.Connect("X:", R"(\\server\share)", "", "", nullptr));
    net.cancelResult = ERROR_OPEN_FILES;
    std::string why;
    EXPECT_FALSE(drives.Disconnect("X:", &why));
    EXPECT_EQ(why, ReasonText(win32::Win32Error(ERROR_OPEN_FILES)));
    EXPECT_TRUE(drives.Ours('X'));
    net.cancelResult = NO_ERROR;
    EXPECT_TRUE(drives.Disconnect("X:", &why)) << why;
    EXPECT_EQ(net.cancelled.size(), 2u);
}

// The connection is in the map before DriveConnections is built and was not made through it. A
// matching share is therefore not enough for either success or cancelling, and the empty call
// lists show that the refusals came before any system call.
TEST(DriveConnections, TheUsersOwnConnectionIsNeitherCancelledNorTakenOver) {
    RecordingWNet net;
    net.connected[L'X'] = LR"(\\server\share)"; // made in Explorer
    win32::DriveConnections drives(net);
    std::string why;
    EXPECT_FALSE(drives.Disconnect("X:", &why));
    EXPECT_EQ(why, "nicht von diesem Programm verbunden: X:");
    EXPECT_TRUE(net.cancelled.empty());
    EXPECT_EQ(net.connected.count(L'X'), 1u);
    // The same share on its letter: its login was never checked by us, so no success.
    EXPECT_FALSE(drives.Connect("X:", "//server/share", "anna", "pw", &why));
    EXPECT_EQ(why, Taken);
    EXPECT_TRUE(net.added.empty());
    // A local disk's letter likewise.
    EXPECT_FALSE(drives.Connect("C:", "//server/share", "anna", "pw", &why));
    EXPECT_EQ(why, Taken);
    EXPECT_TRUE(net.added.empty());
}

// Connecting a letter that is already ours succeeds without a new call if share and user match,
// compared without regard to case and after translation to UNC form. Another share, another user
// or no user is refused, and the existing connection stays as it was.
TEST(DriveConnections, OurLetterAnswersForItsOwnShareAndLoginOnly) {
    RecordingWNet net;
    win32::DriveConnections drives(net);
    ASSERT_TRUE(drives.Connect("X:", R"(\\server\share)", "anna", "pw", nullptr));
    const struct {
        const char* remote;
        const char* user;
        bool connected;
    } cases[] = {
        {R"(\\server\share)", "anna", true},
        {"smb://SERVER/Share", "ANNA", true}, // Windows' names ignore letter case
        {R"(\\server\other)", "anna", false},
        {R"(\\server\share)", "bert", false},
        {R"(\\server\share)", "", false},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(drives.Connect("X:", c.remote, c.user, "pw", &why), c.connected)
            << c.remote << " " << c.user;
        EXPECT_EQ(why, c.connected ? "" : Taken) << c.remote;
    }
    EXPECT_EQ(net.added.size(), 1u) << "a letter in use is connected by no call";
    // The user cancels ours and maps another share there: not ours any more.
    net.connected[L'X'] = LR"(\\other\share)";
    std::string why;
    // Our claim is checked against the share that the system now reports for the letter. It shows
    // \\other\share where we connected \\server\share, so the claim lapses, and the disconnect
    // below must leave the user's connection alone.
    EXPECT_FALSE(drives.Connect("X:", R"(\\server\share)", "anna", "pw", &why));
    EXPECT_FALSE(drives.Ours('X'));
    EXPECT_FALSE(drives.Disconnect("X:", &why));
    EXPECT_TRUE(net.cancelled.empty());
}

} // namespace
} // namespace trelvani::platform
