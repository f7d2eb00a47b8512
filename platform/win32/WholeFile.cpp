#include "platform/WholeFile.h"

#include "platform/FileCopy.h"
#include "platform/win32/HeldFolder.h"
#include "platform/win32/Win32.h"

#include <sddl.h>

namespace trelvani::platform {

namespace {

using win32::Handle;
using win32::LastError;

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Opens what path leads to (links followed), folders too, without reading anything.
Handle OpenFollowing(const std::wstring& path, DWORD access) {
    return Handle(CreateFileW(path.c_str(), access, ShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool IsPlainFile(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Where the content really lives: the final path of what the name leads to, or the name itself when
// nothing is there yet.
std::wstring FinalTarget(const std::wstring& path, std::error_code& ec) {
    const Handle h = OpenFollowing(path, 0);
    if (!h) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(path.c_str());
        // A link whose target is missing: where it would write is not ours to guess.
        if (!IsMissing(error) || (attributes != INVALID_FILE_ATTRIBUTES))
            ec = win32::Win32Error(error);
        return path;
    }
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h.get(), final.data(), static_cast<DWORD>(final.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return path;
        if (n < final.size()) {
            final.resize(n);
            return final;
        }
        final.resize(n);
    }
}

bool WriteAll(HANDLE h, std::string_view content) {
    while (!content.empty()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
        if (!WriteFile(h, content.data(), want, &n, nullptr))
            return false;
        content.remove_prefix(n);
    }
    return true;
}

bool WriteInPlace(const std::wstring& path, std::string_view content, std::error_code& ec) {
    const Handle out(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out || !WriteAll(out.get(), content) || !FlushFileBuffers(out.get())) {
        ec = LastError();
        return false;
    }
    return true;
}

// The user's own SID as text ("S-1-5-21-..."); empty when the process's token tells none.
std::wstring UserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    const Handle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return {};
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return {};
    std::wstring out = text;
    LocalFree(text);
    return out;
}

// The user alone (and the system) may use a private file, whatever the folder would hand down.
class PrivateAccess {
public:
    PrivateAccess() {
        const std::wstring user = UserSid();
        if (user.empty())
            return;
        const std::wstring sddl = L"D:P(A;;FA;;;" + user + L")(A;;FA;;;SY)";
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                                 nullptr)) {
            attributes_.nLength = sizeof attributes_;
            attributes_.lpSecurityDescriptor = descriptor_;
        }
    }
    ~PrivateAccess() {
        if (descriptor_)
            LocalFree(descriptor_);
    }
    PrivateAccess(const PrivateAccess&) = delete;
    PrivateAccess& operator=(const PrivateAccess&) = delete;
    SECURITY_ATTRIBUTES* get() { return descriptor_ ? &attributes_ : nullptr; }
    bool ok() const { return descriptor_ != nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

} // namespace

bool FileExists(const std::string& path) {
    const Handle h = OpenFollowing(win32::ApiPath(path), 0);
    return h && IsPlainFile(h.get());
}

ReadResult ReadWholeFile(const std::string& path, std::string& content, std::error_code& ec,
                         std::size_t sizeLimit) {
    content.clear();
    ec.clear();
    const std::wstring name = win32::ApiPath(path);
    // The kind is checked on the opened handle before a byte is read; opening a pipe does not wait.
    const Handle in = OpenFollowing(name, GENERIC_READ);
    if (!in) {
        const DWORD error = GetLastError();
        ec = win32::Win32Error(error);
        return IsMissing(error) ? ReadResult::Missing : ReadResult::Failed;
    }
    if (!IsPlainFile(in.get()))
        return ReadResult::NotAFile;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(in.get(), &size)) {
        ec = LastError();
        return ReadResult::Failed;
    }
    if (size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) >= sizeLimit)
        return ReadResult::TooLarge;
    // The limit holds while reading too: the file may grow meanwhile.
    content.reserve(static_cast<std::size_t>(size.QuadPart));
    char piece[64 * 1024];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(in.get(), piece, sizeof piece, &n, nullptr)) {
            ec = LastError();
            content.clear();
            return ReadResult::Failed;
        }
        if (n == 0)
            break;
        if (content.size() + n >= sizeLimit) {
            content.clear();
            return ReadResult::TooLarge;
        }
        content.append(piece, n);
    }
    return ReadResult::Read;
}

bool ReplaceFileContent(const std::string& path, std::string_view content, std::error_code& ec,
                        NewFileAccess access) {
    ec.clear();
    const std::wstring target = FinalTarget(win32::ApiPath(path), ec);
    if (ec)
        return false;
    // A file the user may not write (read-only, or refused by its access list) is refused here, as a
    // plain write would be.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        ec = win32::Win32Error(ERROR_ACCESS_DENIED);
        return false;
    }
    bool exists = false;
    {
        const Handle probe(CreateFileW(target.c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (probe) {
            exists = true;
        } else if (!IsMissing(GetLastError())) {
            ec = LastError();
            return false;
        }
    }
    const std::size_t slash = target.find_last_of(L'\\');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : target.substr(0, slash + 1);
    PrivateAccess privateAccess;
    SECURITY_ATTRIBUTES* security =
        !exists && access == NewFileAccess::Private ? privateAccess.get() : nullptr;
    if (!exists && access == NewFileAccess::Private && !privateAccess.ok()) {
        ec = LastError();
        return false;
    }
    std::wstring temp;
    Handle out;
    for (int attempt = 0; attempt < 100 && !out; ++attempt) {
        temp = folder + win32::Wide(".trelvani-" + NewCopyTempTag());
        out.reset(CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, security, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (!out) {
        // A folder we may not write into can still hold a file we may write: write that one in place.
        if (exists && GetLastError() == ERROR_ACCESS_DENIED)
            return WriteInPlace(target, content, ec);
        ec = LastError();
        return false;
    }
    bool done = WriteAll(out.get(), content) && FlushFileBuffers(out.get());
    if (done && exists) {
        // The old file's attributes (hidden, system, ...) stay; ReplaceFileW keeps them on Windows,
        // Wine's does not.
        FILE_BASIC_INFO basic{};
        const DWORD old = GetFileAttributesW(target.c_str());
        basic.FileAttributes = old == INVALID_FILE_ATTRIBUTES ? FILE_ATTRIBUTE_NORMAL : old;
        SetFileInformationByHandle(out.get(), FileBasicInfo, &basic, sizeof basic);
    }
    out.reset();
    // ReplaceFileW keeps what the old file had besides its content: attributes, access list, creation time.
    if (done)
        done = exists ? ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                     nullptr, nullptr) != 0
                      : MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    if (!done) {
        ec = LastError();
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

} // namespace trelvani::platform
