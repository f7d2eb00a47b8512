// Network drives through the system's own connections (WNet): a drive letter stands for a share
// until it is cancelled. The calls are synchronous and bounded by the system's own time limits.
#include "platform/NetworkDrive.h"

#include "platform/Reasons.h"
#include "platform/win32/DriveConnections.h"
#include "platform/win32/UncName.h"
#include "platform/win32/Win32.h"

namespace trelvani::platform {

namespace win32 {

namespace {

void Say(std::string* why, std::string text) {
    if (why)
        *why = std::move(text);
}

std::wstring LocalName(char letter) {
    return {static_cast<wchar_t>(letter), L':'};
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// The secret's wide copy is ours, and wiped when it goes.
struct WideSecret {
    std::wstring text;
    explicit WideSecret(const std::string& secret)
        : text(Wide(secret)) {}
    ~WideSecret() { SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t)); }
    WideSecret(const WideSecret&) = delete;
    WideSecret& operator=(const WideSecret&) = delete;
};

class SystemCalls final : public WNet {
public:
    DWORD AddConnection(const NETRESOURCEW& resource, const wchar_t* password, const wchar_t* userName,
                        DWORD flags) override {
        NETRESOURCEW copy = resource;
        return WNetAddConnection2W(&copy, password, userName, flags);
    }
    DWORD CancelConnection(const wchar_t* localName, DWORD flags, BOOL force) override {
        return WNetCancelConnection2W(localName, flags, force);
    }
    DWORD GetConnection(const wchar_t* localName, std::wstring& remoteName) override {
        wchar_t remote[1024] = {};
        DWORD size = 1024;
        const DWORD result = WNetGetConnectionW(localName, remote, &size);
        remoteName = result == NO_ERROR ? remote : L"";
        return result;
    }
    DWORD LogicalDrives() override { return GetLogicalDrives(); }
};

} // namespace

WNet& SystemWNet() {
    static SystemCalls calls;
    return calls;
}

DriveConnections& ProcessConnections() {
    static DriveConnections connections(SystemWNet());
    return connections;
}

bool DriveConnections::LetterFree(char letter) {
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z')
        return false;
    return (net_.LogicalDrives() & (1u << (letter - 'A'))) == 0;
}

bool DriveConnections::Ours(char letter) {
    const std::lock_guard lock(mutex_);
    return OursLocked(letter);
}

// A record whose letter no longer leads to its share is dropped: the user cancelled ours, and what
// the letter holds now is not ours.
bool DriveConnections::OursLocked(char letter) {
    const auto own = own_.find(letter);
    if (own == own_.end())
        return false;
    std::wstring remote;
    if (net_.GetConnection(LocalName(letter).c_str(), remote) == NO_ERROR &&
        SameName(remote, own->second.remote))
        return true;
    own_.erase(own);
    return false;
}

bool DriveConnections::Connect(const std::string& drive, const std::string& remoteName,
                               const std::string& userName, const std::string& password, std::string* why) {
    const auto letter = DriveLetterOf(drive);
    if (!letter) {
        Say(why, "kein Laufwerksbuchstabe mit Doppelpunkt: " + drive);
        return false;
    }
    const auto unc = UncName(remoteName);
    if (!unc) {
        Say(why, "kein Name einer Netzwerkfreigabe: " + remoteName);
        return false;
    }
    std::wstring local = LocalName(*letter);
    std::wstring remote = Wide(*unc);
    const std::wstring user = Wide(userName);
    const std::lock_guard lock(mutex_);
    if (!LetterFree(*letter)) {
        // Only our own connection of this share and user answers for the login; the user's own, or
        // one to another share, is not checked and not taken over.
        if (OursLocked(*letter)) {
            const Own& own = own_.at(*letter);
            if (SameName(own.remote, remote) && SameName(own.user, user))
                return true;
        }
        Say(why, ReasonText(Win32Error(ERROR_ALREADY_ASSIGNED)));
        return false;
    }
    const WideSecret secret(password);
    NETRESOURCEW resource{};
    resource.dwType = RESOURCETYPE_DISK;
    resource.lpLocalName = local.data();
    resource.lpRemoteName = remote.data();
    // An empty user name or password is none given (null): the logged-on user's credentials.
    const DWORD result = net_.AddConnection(resource, secret.text.empty() ? nullptr : secret.text.c_str(),
                                            user.empty() ? nullptr : user.c_str(), 0);
    if (result != NO_ERROR) {
        Say(why, ReasonText(Win32Error(result)));
        return false;
    }
    own_[*letter] = Own{remote, user};
    return true;
}

bool DriveConnections::Disconnect(const std::string& drive, std::string* why) {
    const auto letter = DriveLetterOf(drive);
    if (!letter) {
        Say(why, "kein Laufwerksbuchstabe mit Doppelpunkt: " + drive);
        return false;
    }
    const std::lock_guard lock(mutex_);
    if (LetterFree(*letter)) {
        own_.erase(*letter);
        Say(why, "nicht verbunden: " + drive);
        return false;
    }
    if (!OursLocked(*letter)) {
        Say(why, "nicht von diesem Programm verbunden: " + drive);
        return false;
    }
    // Our own connection goes, forced, as it always did; one the user made is never reached here.
    const DWORD result = net_.CancelConnection(LocalName(*letter).c_str(), 0, TRUE);
    if (result == NO_ERROR || result == ERROR_NOT_CONNECTED)
        own_.erase(*letter);
    if (result == NO_ERROR)
        return true;
    if (result == ERROR_NOT_CONNECTED)
        Say(why, "nicht verbunden: " + drive);
    else
        Say(why, ReasonText(Win32Error(result)));
    return false;
}

} // namespace win32

namespace {

// A call that ended before it was handed out.
class EndedCall final : public DriveCall {
public:
    EndedCall(bool succeeded, std::string why)
        : succeeded_(succeeded)
        , why_(std::move(why)) {}
    bool Finished() const override { return true; }
    bool Wait(std::string* why) override {
        if (why)
            *why = why_;
        return succeeded_;
    }

private:
    bool succeeded_ = false;
    std::string why_;
};

} // namespace

bool DriveLetterFree(char letter, const std::string&) {
    return win32::ProcessConnections().LetterFree(letter);
}

bool ConnectDrive(const std::string& drive, const std::string& remoteName, const std::string& userName,
                  const std::string& password, const NetworkDriveSetup&, std::string* why) {
    return win32::ProcessConnections().Connect(drive, remoteName, userName, password, why);
}

bool DisconnectDrive(const std::string& drive, const NetworkDriveSetup&, std::string* why) {
    return win32::ProcessConnections().Disconnect(drive, why);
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

std::shared_ptr<ShareRoute> OpenShareRoute(const std::string&, const std::string&, const std::string&,
                                           const std::vector<std::string>&, std::chrono::milliseconds,
                                           std::string* why) {
    // A drive letter is the system's own connection, made by its SMB client: the copies go through it.
    if (why)
        *why =
            "unter Windows erreicht der SMB-Client des Systems die Freigabe über ihren Laufwerksbuchstaben";
    return nullptr;
}

std::string ShareMountFolder(const std::string&) {
    return {};
}

} // namespace trelvani::platform
