#include "tests/support/TempTree.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace trelvani::test {

TempTree::TempTree() {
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
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(root_, ec);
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
