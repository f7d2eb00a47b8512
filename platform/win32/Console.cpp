#include "platform/Console.h"

#include "platform/win32/Win32.h"

#include <ostream>
#include <shellapi.h>
#include <streambuf>

namespace trelvani::platform {

namespace {

// How many bytes at the start of text end on a whole UTF-8 character; the rest waits for the next
// piece, so a character cut by the buffer never reaches the console as two halves.
std::size_t WholeCharacters(std::string_view text) {
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? text.size() - back : text.size();
    }
    return text.size();
}

// A standard handle as a stream buffer: wide characters to a console (WriteConsoleW fails on
// anything else), UTF-8 bytes to a pipe or a file.
class StandardBuffer final : public std::streambuf {
public:
    explicit StandardBuffer(DWORD which)
        : handle_(GetStdHandle(which)) {
        DWORD mode = 0;
        console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode);
        // The status line is rewritten in place with an escape sequence.
        if (console_)
            SetConsoleMode(handle_, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    ~StandardBuffer() override { sync(); }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        pending_ += traits_type::to_char_type(c);
        if (pending_.size() >= 4096 && !write())
            return traits_type::eof();
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<std::size_t>(n));
        if (pending_.size() >= 4096 && !write())
            return 0;
        return n;
    }
    int sync() override { return write() ? 0 : -1; }

private:
    bool write() {
        const std::size_t n = console_ ? WholeCharacters(pending_) : pending_.size();
        if (n == 0)
            return true;
        const bool ok = console_ ? writeConsole(std::string_view(pending_).substr(0, n))
                                 : writeBytes(std::string_view(pending_).substr(0, n));
        pending_.erase(0, n);
        return ok;
    }
    bool writeConsole(std::string_view text) {
        const std::wstring wide = win32::Wide(text);
        for (std::size_t done = 0; done < wide.size();) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
            if (!WriteConsoleW(handle_, wide.data() + done, chunk, &written, nullptr) || written == 0)
                return false;
            done += written;
        }
        return true;
    }
    bool writeBytes(std::string_view bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
            if (!WriteFile(handle_, bytes.data() + done, chunk, &written, nullptr) || written == 0)
                return false;
            done += written;
        }
        return true;
    }

    HANDLE handle_;
    bool console_ = false;
    std::string pending_;
};

} // namespace

std::ostream& StandardOutput() {
    static StandardBuffer buffer(STD_OUTPUT_HANDLE);
    static std::ostream stream(&buffer);
    return stream;
}

std::ostream& StandardError() {
    static StandardBuffer buffer(STD_ERROR_HANDLE);
    static std::ostream stream(&buffer);
    stream.setf(std::ios::unitbuf);
    return stream;
}

std::vector<std::string> ProgramArguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    if (!wide)
        return out;
    for (int i = 1; i < count; ++i)
        out.push_back(win32::Utf8(wide[i]));
    LocalFree(wide);
    return out;
}

} // namespace trelvani::platform
