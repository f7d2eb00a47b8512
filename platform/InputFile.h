#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <system_error>

namespace trelvani::platform {

// A file opened for reading in sequence.
class InputFile {
public:
    enum class Source {
        Cache,  // whatever the system hands out, its cache included
        Medium, // written-back data read from the device itself where the system allows it
    };

    // Check isOpen() or error() afterwards.
    // With a root that path lies below, no link below the root is followed.
    InputFile(const std::string& path, Source source = Source::Cache, const std::string& root = {});
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool isOpen() const;
    std::error_code error() const { return error_; }

    // Reads up to size bytes; 0 at the end of the file, -1 on a read error (see error()).
    std::ptrdiff_t read(char* buffer, std::size_t size);

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::error_code error_;
};

} // namespace trelvani::platform
