#pragma once

#include <filesystem>
#include <string>

namespace trelvani::test {

// A temporary folder that exists for the life of the object; files and folders are made in it by
// relative path, with missing parents created.
class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // The root as text (UTF-8) with a trailing separator.
    std::string rootText() const;
    // relative is UTF-8, with "/" between its folders on every system.
    std::filesystem::path path(const std::string& relative) const;

    std::filesystem::path file(const std::string& relative, const std::string& content = {});
    std::filesystem::path folder(const std::string& relative);
    std::filesystem::path link(const std::string& relative, const std::filesystem::path& target);
    // A chain of levels folders, each named with nameLength x's, below relative, with a file of that
    // content at its end; made folder by folder, so it may go beyond the system's path limit. Returns
    // the file's path relative to the root.
    std::string deepFile(const std::string& relative, int levels, int nameLength, const std::string& content);

private:
    std::filesystem::path root_;
};

} // namespace trelvani::test
