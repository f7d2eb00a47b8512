#include "platform/InputFile.h"

#include "platform/win32/HeldFolder.h"
#include "platform/win32/MediumReader.h"
#include "platform/win32/Win32.h"

#include <optional>

namespace trelvani::platform {

struct InputFile::Handle {
    win32::Handle file;
    // Reads past the cache, for Source::Medium.
    std::optional<win32::MediumReader> medium;
};

InputFile::InputFile(const std::string& path, Source source, const std::string& root)
    : handle_(std::make_unique<Handle>()) {
    const win32::SplitPath split(path);
    const win32::HeldFolder folder(split.folder, root);
    if (folder.error()) {
        error_ = folder.error();
        return;
    }
    const std::wstring name = folder.child(win32::Wide(split.leaf));
    // Below a root the file itself is no link either.
    const DWORD noFollow = root.empty() ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
    // Folders open too, so that one is told apart; a pipe opens without waiting and is refused below.
    win32::Handle file(CreateFileW(
        name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN | noFollow, nullptr));
    if (!file) {
        error_ = win32::LastError();
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info)) {
        error_ = std::make_error_code(std::errc::invalid_argument);
        return;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        error_ = std::make_error_code(std::errc::is_a_directory);
        return;
    }
    if (noFollow && win32::IsReparsePoint(file.get(), name)) {
        error_ = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        return;
    }
    if (source == Source::Medium) {
        // A read past the cache is coherent with it: what a cached writer has not yet written out, the
        // file system writes first. So no flush is needed here, and none could be made without write access.
        if ((error_ = handle_->medium.emplace().open(file.get())))
            return;
    }
    handle_->file = std::move(file);
}

InputFile::~InputFile() = default;

bool InputFile::isOpen() const {
    return static_cast<bool>(handle_->file);
}

std::ptrdiff_t InputFile::read(char* buffer, std::size_t size) {
    if (!handle_->file)
        return -1;
    if (handle_->medium) {
        const std::ptrdiff_t n = handle_->medium->read(buffer, size);
        if (n < 0)
            error_ = handle_->medium->error();
        return n;
    }
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(handle_->file.get(), buffer, want, &n, nullptr) && GetLastError() != ERROR_HANDLE_EOF) {
        error_ = win32::LastError();
        return -1;
    }
    return static_cast<std::ptrdiff_t>(n);
}

} // namespace trelvani::platform
