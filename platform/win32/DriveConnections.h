#pragma once

// The drive letters this program connects to shares, and the decisions around the system's network
// connection calls (WNet). The calls themselves sit behind WNet, so that the decisions can be tested
// where no network answers (Wine's WNet refuses every connection).
#include "platform/win32/Win32.h"

#include <winnetwk.h>

#include <map>
#include <mutex>
#include <string>

namespace trelvani::platform::win32 {

// The system's calls, one to one.
class WNet {
public:
    virtual ~WNet() = default;
    // WNetAddConnection2W.
    virtual DWORD AddConnection(const NETRESOURCEW& resource, const wchar_t* password,
                                const wchar_t* userName, DWORD flags) = 0;
    // WNetCancelConnection2W.
    virtual DWORD CancelConnection(const wchar_t* localName, DWORD flags, BOOL force) = 0;
    // WNetGetConnectionW: the remote name a local name leads to.
    virtual DWORD GetConnection(const wchar_t* localName, std::wstring& remoteName) = 0;
    // GetLogicalDrives.
    virtual DWORD LogicalDrives() = 0;
};

// The system's own.
WNet& SystemWNet();

// The connections made through one WNet, and which of them are ours. Windows gives a connection no
// identity beyond its letter and share, so what this program made is kept in memory for the life of
// the process: a record on disk could not tell our connection of an ended process from one the user
// made again on the same letter to the same share, and would have us cancel the user's.
class DriveConnections {
public:
    explicit DriveConnections(WNet& net)
        : net_(net) {}

    // Connects the UNC form of the remote name as the drive ("X:"), not remembered after the
    // session. A letter in use is connected by no call: it is success only when it is our
    // connection to that share, made with that user name.
    bool Connect(const std::string& drive, const std::string& remoteName, const std::string& userName,
                 const std::string& password, std::string* why);
    // Cancels the letter's connection, forced, only when it is ours; the user's own is never touched.
    bool Disconnect(const std::string& drive, std::string* why);
    bool LetterFree(char letter);
    // Whether the letter is a connection this program made that still leads to its share.
    bool Ours(char letter);

private:
    struct Own {
        std::wstring remote;
        std::wstring user;
    };
    bool OursLocked(char letter);

    WNet& net_;
    std::mutex mutex_;
    std::map<char, Own> own_;
};

// The process's connections through the system's WNet.
DriveConnections& ProcessConnections();

} // namespace trelvani::platform::win32
