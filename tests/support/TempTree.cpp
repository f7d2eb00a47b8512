/*
 * Builds a scratch folder under the system's temporary folder and takes it down again with all its
 * contents. The constructor fixes the root, and the other methods join their relative paths to it.
 * Failures while building are thrown, but the destructor works with error codes only, since it may
 * run while a test is already failing.
 */
#include "tests/support/TempTree.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace trelvani::test {

TempTree::TempTree() {
    // mkdtemp writes the unique name over the six X's, so it needs a buffer of its own to change.
    std::string templ = (std::filesystem::temp_directory_path() / "trelvani-test-XXXXXX").string();
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("cannot make a temporary folder");
    root_ = templ;
}

TempTree::~TempTree() {
    std::error_code ec;
    // Give back write and search rights a test may have taken away, so everything can go.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The rights come back before increment() steps into the folder, so its contents are
        // reached as well. Links are left out because permissions() follows them and could change
        // a folder outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    // The walk yields what lies below the root, not the root itself.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    // Sets ec anew, so an error from the walk does not lead to the rm below.
    std::filesystem::remove_all(root_, ec);
    if (ec) // paths beyond the system's limit: rm works folder by folder
        std::system(("rm -rf '" + root_.string() + "'").c_str());
}

std::string TempTree::deepFile(const std::string& relative, int levels, int nameLength,
                               const std::string& content) {
    folder(relative);
    const std::string name(static_cast<std::size_t>(nameLength), 'x');
    // Each step names a single folder relative to this descriptor, so no call sees the whole path:
    // 20 levels of 250 characters make more than 5000, beyond Linux's 4096. One name must still
    // fit the file system's own limit.
    int fd = open(path(relative).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string made = relative.empty() || relative.back() == '/' ? relative : relative + "/";
    for (int i = 0; i < levels && fd >= 0; ++i) {
        // The result may be ignored: a folder that already exists is fine, and after any other
        // failure the openat below gives -1, which ends the loop and leads to the throw.
        mkdirat(fd, name.c_str(), 0755);
        const int next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
        made += name + "/";
    }
    const int file = fd < 0 ? -1 : openat(fd, "tief.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
    if (file < 0 || write(file, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
        throw std::runtime_error("cannot make the deep tree");
    close(file);
    return made + "tief.txt";
}

std::filesystem::path TempTree::path(const std::string& relative) const {
    return root_ / relative;
}

std::string TempTree::rootText() const {
    return root_.string() + "/";
}

std::filesystem::path TempTree::file(const std::string& relative, const std::string& content) {
    const auto p = root_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

std::filesystem::path TempTree::folder(const std::string& relative) {
    const auto p = root_ / relative;
    std::filesystem::create_directories(p);
    return p;
}

std::filesystem::path TempTree::link(const std::string& relative, const std::filesystem::path& target) {
    const auto p = root_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::filesystem::create_symlink(target, p);
    return p;
}

} // namespace trelvani::test
