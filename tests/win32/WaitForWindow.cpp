// Waits for a program's main window: a visible top-level window whose title begins with the given text.
//   WaitForWindow.exe TITLE SECONDS
// Prints the whole title and ends with 0 when one appears within the time, else ends with 1.
#include "platform/Console.h"
#include "platform/win32/Win32.h"

#include <ostream>
#include <string>
#include <windows.h>

namespace {

struct Search {
    std::wstring prefix;
    std::wstring found;
};

BOOL CALLBACK Look(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<Search*>(data);
    if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER))
        return TRUE;
    wchar_t title[512] = {};
    GetWindowTextW(window, title, 512);
    if (std::wstring(title).rfind(search.prefix, 0) == 0) {
        search.found = title;
        return FALSE;
    }
    return TRUE;
}

} // namespace

int main(int argc, char** argv) {
    using namespace trelvani;
    const auto args = platform::ProgramArguments(argc, argv);
    if (args.size() != 2) {
        platform::StandardError() << "Aufruf: WaitForWindow TITEL SEKUNDEN\n";
        return 2;
    }
    Search search{platform::win32::Wide(args[0]), {}};
    const DWORD until = GetTickCount() + static_cast<DWORD>(std::stoul(args[1]) * 1000);
    while (static_cast<LONG>(until - GetTickCount()) > 0) {
        EnumWindows(Look, reinterpret_cast<LPARAM>(&search));
        if (!search.found.empty()) {
            platform::StandardOutput() << platform::win32::Utf8(search.found) << "\n" << std::flush;
            return 0;
        }
        Sleep(100);
    }
    platform::StandardError() << "kein Fenster " << args[0] << "\n";
    return 1;
}
