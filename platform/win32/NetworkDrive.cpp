// Network drives through the system's own connections (WNet): a drive letter stands for a share
// until it is cancelled. The calls are synchronous and bounded by the system's own time limits.
#include "platform/NetworkDrive.h"

#include "platform/Reasons.h"
#include "platform/win32/UncName.h"
#include "platform/win32/Win32.h"

#include <winnetwk.h>

namespace trelvani::platform {

namespace {

void Say(std::string* why, std::string text) {
    if (why)
        *why = std::move(text);
}

std::wstring LocalName(char letter) {
    return {static_cast<wchar_t>(letter), L':'};
}

// The share a letter leads to now; empty when it leads to none.
std::wstring ConnectionOf(char letter) {
    wchar_t remote[1024] = {};
    DWORD size = 1024;
    if (WNetGetConnectionW(LocalName(letter).c_str(), remote, &size) != NO_ERROR)
        return {};
    return remote;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// The secret's wide copy is ours, and wiped when it goes.
struct WideSecret {
    std::wstring text;
    explicit WideSecret(const std::string& secret)
        : text(win32::Wide(secret)) {}
    ~WideSecret() { SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t)); }
    WideSecret(const WideSecret&) = delete;
    WideSecret& operator=(const WideSecret&) = delete;
};

// A call that ended before it was handed out.
class EndedCall final : public DriveCall {
public:
    EndedCall(bool succeeded, std::string why)
        : succeeded_(succeeded)
        , why_(std::move(why)) {}
    bool Finished() const override { return true; }
    bool Wait(std::string* why) override {
        Say(why, why_);
        return succeeded_;
    }

private:
    bool succeeded_ = false;
    std::string why_;
};

} // namespace

bool DriveLetterFree(char letter, const std::string&) {
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z')
        return false;
    return (GetLogicalDrives() & (1u << (letter - 'A'))) == 0;
}

bool ConnectDrive(const std::string& drive, const std::string& remoteName, const std::string& userName,
                  const std::string& password, const NetworkDriveSetup&, std::string* why) {
    const auto letter = DriveLetterOf(drive);
    if (!letter) {
        Say(why, "kein Laufwerksbuchstabe mit Doppelpunkt: " + drive);
        return false;
    }
    const auto unc = win32::UncName(remoteName);
    if (!unc) {
        Say(why, "kein Name einer Netzwerkfreigabe: " + remoteName);
        return false;
    }
    std::wstring local = LocalName(*letter);
    std::wstring remote = win32::Wide(*unc);
    const std::wstring user = win32::Wide(userName);
    const WideSecret secret(password);
    NETRESOURCEW resource{};
    resource.dwType = RESOURCETYPE_DISK;
    resource.lpLocalName = local.data();
    resource.lpRemoteName = remote.data();
    // An empty user name is the logged-on user (null); an empty password is none at all (""), so a
    // server that wants one refuses instead of being handed the logged-on user's.
    const DWORD result =
        WNetAddConnection2W(&resource, secret.text.c_str(), user.empty() ? nullptr : user.c_str(), 0);
    if (result == NO_ERROR)
        return true;
    if (result == ERROR_ALREADY_ASSIGNED && SameName(ConnectionOf(*letter), remote))
        return true;
    Say(why, ReasonText(win32::Win32Error(result)));
    return false;
}

bool DisconnectDrive(const std::string& drive, const NetworkDriveSetup&, std::string* why) {
    const auto letter = DriveLetterOf(drive);
    if (!letter) {
        Say(why, "kein Laufwerksbuchstabe mit Doppelpunkt: " + drive);
        return false;
    }
    if (DriveLetterFree(*letter, {})) {
        Say(why, "nicht verbunden: " + drive);
        return false;
    }
    // Forced: files left open on the share do not keep the letter.
    const DWORD result = WNetCancelConnection2W(LocalName(*letter).c_str(), 0, TRUE);
    if (result == NO_ERROR)
        return true;
    if (result == ERROR_NOT_CONNECTED)
        Say(why, "nicht verbunden: " + drive);
    else
        Say(why, ReasonText(win32::Win32Error(result)));
    return false;
}

std::shared_ptr<DriveCall> StartConnectDrive(const std::string& drive, const std::string& remoteName,
                                             const std::string& userName, const std::string& password,
                                             const NetworkDriveSetup& setup) {
    std::string why;
    const bool succeeded = ConnectDrive(drive, remoteName, userName, password, setup, &why);
    return std::make_shared<EndedCall>(succeeded, std::move(why));
}

std::shared_ptr<DriveCall> StartDisconnectDrive(const std::string& drive, const NetworkDriveSetup& setup) {
    std::string why;
    const bool succeeded = DisconnectDrive(drive, setup, &why);
    return std::make_shared<EndedCall>(succeeded, std::move(why));
}

} // namespace trelvani::platform
