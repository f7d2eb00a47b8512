/*
 * Starts a small helper program and compares the exact bytes it writes with the arguments it was
 * given. RunEcho sets up two pipes, hands their write ends to the child, collects both streams
 * until they end and then fetches the exit code. Any failure on the way to a running child returns
 * early with the default Output.
 */
#include "platform/win32/Win32.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace win32 = trelvani::platform::win32;

namespace {

struct Output {
    std::string out;
    std::string err;
    // Starts as a failure, so a helper that never ran cannot pass the check for 0.
    DWORD exitCode = 1;
};

// Ends when the last write handle is closed and the pipe is empty; ReadFile then fails, which is
// the normal end here.
std::string ReadAll(HANDLE pipe) {
    std::string bytes;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
        bytes.append(buffer, n);
    return bytes;
}

// Runs the helper beside this test with its standard output and error on pipes.
Output RunEcho(const std::wstring& arguments) {
    wchar_t self[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    std::wstring program(self, n);
    program = program.substr(0, program.find_last_of(L'\\') + 1) + L"EchoArguments.exe";

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    Output result;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0) || !CreatePipe(&errRead, &errWrite, &inherit, 0))
        return result;
    win32::Handle outR(outRead), outW(outWrite), errR(errRead), errW(errWrite);
    // CreatePipe made both ends inheritable, but the child should get the write ends only.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    // CreateProcessW may change this buffer, so it cannot be a constant. The quotes keep a program
    // path with spaces together as the first argument.
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
        return result;
    win32::Handle processHandle(process.hProcess), thread(process.hThread);
    // The child has its own copies by now; with these still open, the reads below would never end.
    outW.reset();
    errW.reset();
    // Both pipes are drained at the same time: a child stuck on a full error pipe would never
    // finish its output.
    std::thread errReader([&] { result.err = ReadAll(errRead); });
    result.out = ReadAll(outRead);
    errReader.join();
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    return result;
}

// The arguments come from the wide command line, names the ANSI code page cannot hold included, and
// reach a pipe as UTF-8 bytes (WriteConsoleW would fail there).
TEST(Console, ArgumentsAndOutputToAPipeAreUtf8) {
    // The quoted path arrives as one argument despite its spaces, and the closing "" as an empty
    // one, which gives the empty last line.
    const Output output = RunEcho(L"copy --source \"C:\\Bücher und Hefte\" --dest E:\\Łódź 写真 \"\"");
    ASSERT_EQ(output.exitCode, 0u);
    EXPECT_EQ(output.out, "copy\n--source\nC:\\Bücher und Hefte\n--dest\nE:\\Łódź\n写真\n\n");
    EXPECT_EQ(output.err, "Status: Prüfung läuft\n");
}

} // namespace
