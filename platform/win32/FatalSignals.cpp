#include "platform/FatalSignals.h"

#include "platform/win32/Win32.h"

#include <csignal>
#include <cstdint>

namespace trelvani::platform {

namespace {

// Prepared at install time: after a crash the heap may be what broke.
wchar_t g_reportFile[32768 + 8];
long g_maxSize = 0;

void Append(const char* text, std::size_t length) {
    const win32::Handle file(CreateFileW(g_reportFile, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart >= g_maxSize)
        return;
    DWORD written = 0;
    WriteFile(file.get(), text, static_cast<DWORD>(length), &written, nullptr);
}

// "0x" and the number in hexadecimal, at least `digits` wide.
char* PutHex(char* out, std::uint64_t value, int digits) {
    *out++ = '0';
    *out++ = 'x';
    char reversed[16];
    int n = 0;
    do {
        reversed[n++] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while ((value != 0 || n < digits) && n < 16);
    while (n > 0)
        *out++ = reversed[--n];
    return out;
}

char* Put(char* out, const char* text) {
    while (*text)
        *out++ = *text++;
    return out;
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
    char line[160];
    char* end = Put(line, "----------------------------------------\r\nfatal exception: ");
    end = PutHex(end, info->ExceptionRecord->ExceptionCode, 8);
    end = Put(end, " at ");
    end = PutHex(end, reinterpret_cast<std::uintptr_t>(info->ExceptionRecord->ExceptionAddress), 16);
    end = Put(end, "\r\n");
    Append(line, static_cast<std::size_t>(end - line));
    // The system's own handling goes on: the program ends as it would have without us.
    return EXCEPTION_CONTINUE_SEARCH;
}

// abort() (std::terminate among others) raises no exception, only the C library's signal.
void OnAbort(int sig) {
    char line[96];
    char* end = Put(line, "----------------------------------------\r\nfatal signal   : abort\r\n");
    Append(line, static_cast<std::size_t>(end - line));
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

void InstallFatalSignalReport(const std::string& reportFile, long maxSize) {
    const std::wstring path = win32::ApiPath(reportFile);
    if (path.size() >= sizeof g_reportFile / sizeof g_reportFile[0])
        return;
    path.copy(g_reportFile, path.size());
    g_reportFile[path.size()] = L'\0';
    g_maxSize = maxSize;
    SetUnhandledExceptionFilter(OnUnhandledException);
    std::signal(SIGABRT, OnAbort);
}

} // namespace trelvani::platform
