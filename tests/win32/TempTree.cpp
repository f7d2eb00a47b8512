/*
 * Builds a throwaway folder with a random name in the system's temporary folder, fills it on
 * request and deletes it when the object goes. Relative names are UTF-8 and are resolved below the
 * root through path(), from which files, folders and links are made together with their missing
 * parents. Deep trees take another way, with direct Win32 calls on long-path names, because their
 * length can pass MAX_PATH. Paths come back either as filesystem paths or as UTF-8 text.
 */
#include "tests/support/TempTree.h"

#include "platform/win32/Win32.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace trelvani::test {

namespace {

// A std::filesystem::path made from a narrow string would read it in the ANSI code page.
std::filesystem::path FromUtf8(const std::string& text) {
    // The bytes are copied unchanged; the char8_t type is what makes path decode them as UTF-8.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

} // namespace

TempTree::TempTree() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int i = 0; i < 100; ++i) {
        const auto candidate = base / ("trelvani-test-" + std::to_string(random()));
        std::error_code ec;
        // Returns false without an error when the name is already taken, so a folder of another
        // run is never adopted; the loop then tries a new number.
        if (std::filesystem::create_directory(candidate, ec)) {
            root_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

// Uses the error_code overloads, so that a failed cleanup does not throw out of the destructor. An
// error while walking the tree ends the walk, and the removal is still tried.
TempTree::~TempTree() {
    std::error_code ec;
    // Read-only files would stay behind.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        SetFileAttributesW(platform::win32::ApiPath(platform::win32::Utf8(it->path().native())).c_str(),
                           FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(root_, ec);
}

std::filesystem::path TempTree::path(const std::string& relative) const {
    return (root_ / FromUtf8(relative)).make_preferred();
}

std::string TempTree::rootText() const {
    return platform::win32::Utf8(root_.native()) + "\\";
}

std::filesystem::path TempTree::file(const std::string& relative, const std::string& content) {
    const auto p = path(relative);
    std::filesystem::create_directories(p.parent_path());
    // Binary mode keeps line ends as given: "\r\n" does not become "\r\r\n". An existing file is
    // overwritten.
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

std::filesystem::path TempTree::folder(const std::string& relative) {
    const auto p = path(relative);
    std::filesystem::create_directories(p);
    return p;
}

std::filesystem::path TempTree::link(const std::string& relative, const std::filesystem::path& target) {
    const auto p = path(relative);
    std::filesystem::create_directories(p.parent_path());
    std::filesystem::create_symlink(target, p);
    return p;
}

// Returns the path relative to the root, with "/" between the parts: "a", 2 levels and length 3
// give "a/xxx/xxx/tief.txt".
std::string TempTree::deepFile(const std::string& relative, int levels, int nameLength,
                               const std::string& content) {
    std::string made = relative.empty() || relative.back() == '/' ? relative : relative + "/";
    const std::string name(static_cast<std::size_t>(nameLength), 'x');
    for (int i = 0; i < levels; ++i)
        made += name + "/";
    // Folder by folder through the long-path form: beyond MAX_PATH the plain names fail on Windows.
    std::string folder = rootText();
    // made is either empty or ends with "/", so find() always hits inside the loop and start
    // finally reaches the end.
    for (std::size_t start = 0; start < made.size();) {
        const std::size_t slash = made.find('/', start);
        folder += made.substr(start, slash - start) + "\\";
        // The result is not checked, since a folder may be there already; a real failure shows
        // when the file is created in it.
        CreateDirectoryW(platform::win32::ApiPath(folder).c_str(), nullptr);
        start = slash + 1;
    }
    platform::win32::Handle file(CreateFileW(platform::win32::ApiPath(folder + "tief.txt").c_str(),
                                             GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                             nullptr));
    DWORD written = 0;
    // A write that stops short counts as a failure too, so no test runs on a truncated file.
    if (!file ||
        !WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) ||
        written != content.size())
        throw std::runtime_error("cannot make the deep tree");
    return made + "tief.txt";
}

} // namespace trelvani::test
