/*
 * Starts the Unix programs ln, mkdir, rmdir and rm through CreateProcessW and then polls the file
 * system, because a started program alone doesn't prove its effect. The link functions take Unix
 * paths as they are, while the folder functions take a Windows parent and translate it with
 * UnixPath first. A failed start, an empty translation or a wait that runs out gives false.
 * TempFolder and WriteFile use plain Windows calls and don't need Wine.
 */
#include "tests/win32/WineSide.h"

#include <atomic>
#include <filesystem>
#include <memory>

namespace trelvani::tests {

namespace {

using platform::win32::ApiPath;
using platform::win32::Utf8;
using platform::win32::Wide;

// True means only that the program was started and waited for; its exit code is not read, so
// callers check the effect. The command line is taken by value because CreateProcessW needs a
// buffer it may write to.
bool RunUnix(const std::wstring& program, std::wstring commandLine) {
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &start, &process))
        return false;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Keeps a path with spaces one argument. Nothing is escaped, so s must hold no double quote.
std::wstring Quoted(const std::string& s) {
    return L"\"" + Wide(s) + L"\"";
}

// Wine does not always report the end of a Unix process: the tests wait for its effect instead.
bool Await(const std::string& unixPath, bool present) {
    // Drive Z: stands for the Unix root: "/tmp/a" becomes "Z:/tmp/a".
    const std::filesystem::path path = Wide("Z:" + unixPath);
    for (int i = 0; i < 500; ++i) {
        std::error_code ec;
        // symlink_status looks at the link itself, so a link whose target doesn't exist still
        // counts as present.
        if ((std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) ==
            present)
            return true;
        Sleep(10);
    }
    return false;
}

} // namespace

bool UnderWine() {
    // Wine's ntdll exports this function, Windows' own does not.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::string UnixPath(const std::string& windowsPath) {
    using Convert = char*(__cdecl*)(const wchar_t*);
    const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert)
        return {};
    char* name = convert(Wide(windowsPath).c_str());
    if (!name)
        return {};
    std::string out = name;
    // The name was allocated on the process heap and belongs to the caller, so it is copied before
    // it is freed.
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

bool MakeUnixLink(const std::string& target, const std::string& link) {
    return RunUnix(L"Z:\\bin\\ln", L"ln -s " + Quoted(target) + L" " + Quoted(link)) && Await(link, true);
}

bool MakeUnixFolder(const std::string& parent, const std::string& name) {
    const std::string unix = UnixPath(parent);
    if (unix.empty() || !RunUnix(L"Z:\\bin\\mkdir", L"mkdir " + Quoted(unix + "/" + name)))
        return false;
    std::string folder = parent;
    if (folder.back() != '\\')
        folder += '\\';
    const std::wstring wanted = Wide(name);
    for (int i = 0; i < 500; ++i) {
        WIN32_FIND_DATAW data{};
        // The parent is listed and its names compared exactly, since a name such as "a*b" in the
        // search pattern would act as a wildcard.
        const HANDLE find = FindFirstFileW(ApiPath(folder + "*").c_str(), &data);
        bool found = false;
        if (find != INVALID_HANDLE_VALUE) {
            do
                found = wanted == data.cFileName;
            while (!found && FindNextFileW(find, &data));
            FindClose(find);
        }
        if (found)
            return true;
        Sleep(10);
    }
    return false;
}

bool RemoveUnixFolder(const std::string& parent, const std::string& name) {
    const std::string unix = UnixPath(parent);
    return !unix.empty() && RunUnix(L"Z:\\bin\\rmdir", L"rmdir " + Quoted(unix + "/" + name)) &&
           Await(unix + "/" + name, false);
}

bool RemoveUnixLink(const std::string& link) {
    return RunUnix(L"Z:\\bin\\rm", L"rm -f " + Quoted(link)) && Await(link, false);
}

TempFolder::TempFolder() {
    static std::atomic<int> count{0};
    wchar_t base[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, base);
    // The process id separates test programs running at once, the counter the folders within one:
    // "trv-fs-4120-1\", then "trv-fs-4120-2\".
    path_ =
        Utf8(base) + "trv-fs-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count) + "\\";
    CreateDirectoryW(ApiPath(path_).c_str(), nullptr);
}

TempFolder::~TempFolder() {
    // Read-only files and links inside are removed too; a link is removed, not what it leads to.
    std::error_code ec;
    // The read-only attribute would stop the removal below. Errors go to ec, so the destructor
    // doesn't throw on them.
    for (auto it = std::filesystem::recursive_directory_iterator(ApiPath(path_), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(ApiPath(path_), ec);
}

bool WriteFile(const std::string& path, const std::string& content) {
    // CREATE_ALWAYS empties a file that already exists.
    const platform::win32::Handle file(CreateFileW(ApiPath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file &&
           ::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
           written == content.size();
}

} // namespace trelvani::tests
