// The crash line: a copy of this program crashes on purpose, the test reads what it left behind.
#include "platform/FatalSignals.h"
#include "platform/ProgramFile.h"
#include "platform/win32/Win32.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace trelvani::platform {
namespace {

namespace fs = std::filesystem;

// Runs this program with the arguments and returns its exit code.
DWORD RunSelf(const std::string& arguments) {
    std::wstring command = L"\"" + win32::Wide(ProgramFilePath()) + L"\" " + win32::Wide(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return static_cast<DWORD>(-1);
    const win32::Handle thread(process.hThread);
    const win32::Handle child(process.hProcess);
    WaitForSingleObject(child.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.get(), &code);
    return code;
}

std::string Content(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class CrashLine : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t base[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, base);
        folder_ = fs::path(base) / ("trelvani-crash-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(folder_);
        report_ = folder_ / L"bugreport ä.txt";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    std::string Report() const { return win32::Utf8(report_.wstring()); }

    fs::path folder_;
    fs::path report_;
};

TEST_F(CrashLine, NamesTheExceptionAndTheProgramStillEndsWithIt) {
    const std::string before = "an earlier report\r\n";
    std::ofstream(report_, std::ios::binary) << before;
    const DWORD code = RunSelf("--crash \"" + Report() + "\" 100000");
    EXPECT_NE(code, 0u);
    EXPECT_NE(code, static_cast<DWORD>(-1)) << "the copy did not start";
    const std::string content = Content(report_);
    ASSERT_EQ(content.rfind(before, 0), 0u) << "the line is appended";
    EXPECT_NE(content.find("fatal exception: 0xC0000005 at 0x"), std::string::npos) << content;
    EXPECT_EQ(content.back(), '\n');
}

TEST_F(CrashLine, AnAbortIsNamedToo) {
    const DWORD code = RunSelf("--abort \"" + Report() + "\" 100000");
    EXPECT_NE(code, 0u);
    EXPECT_NE(Content(report_).find("fatal signal   : abort"), std::string::npos) << Content(report_);
}

TEST_F(CrashLine, AFullReportFileGetsNoMore) {
    const std::string full(200, 'x');
    std::ofstream(report_, std::ios::binary) << full;
    EXPECT_NE(RunSelf("--crash \"" + Report() + "\" 200"), 0u);
    EXPECT_EQ(Content(report_), full);
}

} // namespace
} // namespace trelvani::platform

int main(int argc, char** argv) {
    // A copy started by a test: crash as asked, the crash line installed.
    if (argc == 4 && (std::strcmp(argv[1], "--crash") == 0 || std::strcmp(argv[1], "--abort") == 0)) {
        // The command line's own UTF-8 would be lost in argv's code page: take the wide one.
        int count = 0;
        wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
        const std::string report = count == 4 ? trelvani::platform::win32::Utf8(wide[2]) : argv[2];
        LocalFree(wide);
        trelvani::platform::InstallFatalSignalReport(report, std::atol(argv[3]));
        if (argv[1][2] == 'a')
            std::abort();
        // Through a pointer the compiler cannot see as null, so this stays a real access violation.
        static int* volatile nowhere = nullptr;
        *nowhere = 1;
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
