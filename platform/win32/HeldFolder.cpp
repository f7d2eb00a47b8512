/*
 * Opens the folders of a path one by one below a root and keeps their handles, so that names
 * inside the last one can be used while the path stays put. The constructor builds the path first,
 * then walks down from the root; the first step that fails sets error_ and ends the walk, so
 * callers need to look at error() before relying on child(). The handles are released with the
 * object.
 */
#include "platform/win32/HeldFolder.h"

namespace trelvani::platform::win32 {

namespace {

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// Whether path begins with root as a whole folder, letter case ignored as the file system does.
bool Below(std::wstring_view path, std::wstring_view root) {
    while (!root.empty() && IsSeparator(root.back()))
        root.remove_suffix(1);
    // The separator check keeps "C:\database\" from passing as below "C:\data"; the length check
    // leaves out the root itself, "C:\data\".
    if (root.empty() || path.size() <= root.size() + 1 || !IsSeparator(path[root.size()]))
        return false;
    return CompareStringOrdinal(path.data(), static_cast<int>(root.size()), root.data(),
                                static_cast<int>(root.size()), TRUE) == CSTR_EQUAL;
}

} // namespace

bool IsReparsePoint(HANDLE h, const std::wstring& apiPath) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    const DWORD byName = GetFileAttributesW(apiPath.c_str());
    return byName != INVALID_FILE_ATTRIBUTES && (byName & FILE_ATTRIBUTE_REPARSE_POINT);
}

SplitPath::SplitPath(std::string_view path) {
    const std::size_t slash = path.find_last_of("\\/");
    if (slash == std::string_view::npos) {
        leaf = path;
        return;
    }
    folder = path.substr(0, slash + 1);
    leaf = path.substr(slash + 1);
}

HeldFolder::HeldFolder(std::string_view folder, std::string_view root) {
    path_ = ApiPath(folder);
    if (!path_.empty() && !IsSeparator(path_.back()))
        path_ += L'\\';
    const std::wstring rootPath = ApiPath(root);
    if (!Below(path_, rootPath))
        return;
    std::size_t at = rootPath.size();
    while (at > 0 && IsSeparator(rootPath[at - 1]))
        --at;
    // Each folder below the root, one after the other, opened without following a link; the share
    // mode leaves out deletion, which is also what a rename of the folder needs.
    while (at + 1 < path_.size()) {
        // With root "C:\data" and path "C:\data\a\b\", at goes through 7, 9 and 11, and the steps
        // are "C:\data\a" and "C:\data\a\b".
        const std::size_t end = path_.find(L'\\', at + 1);
        const std::wstring step = path_.substr(0, end);
        Handle h(CreateFileW(step.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!h) {
            error_ = LastError();
            return;
        }
        if (IsReparsePoint(h.get(), step)) {
            error_ = std::make_error_code(std::errc::too_many_symbolic_link_levels);
            return;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(h.get(), &info)) {
            error_ = LastError();
            return;
        }
        if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            error_ = std::make_error_code(std::errc::not_a_directory);
            return;
        }
        // Kept before the next step is opened by name: a held parent cannot be renamed meanwhile,
        // so the next name is looked up in the folder just checked.
        held_.push_back(std::move(h));
        at = end;
    }
}

} // namespace trelvani::platform::win32
