#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace trelvani::test {

// A path from UTF-8 text; a path made from a narrow string would read it in the ANSI code page on Windows.
inline std::filesystem::path FromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// A path as UTF-8 text; path::string() would give the ANSI code page on Windows.
inline std::string Utf8(const std::filesystem::path& p) {
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
}

// The whole content of a file; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary files of copies below root (".NAME.trelvani-XXXXXX"), whoever left them.
inline std::vector<std::string> TempLeftovers(const std::filesystem::path& root) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.path().filename().string().find(".trelvani-") != std::string::npos)
            out.push_back(e.path().string());
    return out;
}

// Polls what until it holds or limit has passed; whether it held.
inline bool WaitUntil(const std::function<bool()>& what, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!what()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace trelvani::test
