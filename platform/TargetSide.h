#pragma once
// Private to platform/: where a safe copy writes. The system's own files (SystemFolder, over the calls
// of NativeFile.h) or a share that the program speaks to itself (ShareRoute); FileCopy.cpp's order of
// steps is written once over these.

#include "platform/NativeFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

namespace trelvani::platform::native {

// A copy's temporary file, open for writing and reading back.
class TargetFile {
public:
    virtual ~TargetFile() = default;

    virtual std::error_code write(const char* data, std::size_t size, std::int64_t offset) = 0;
    // Up to size bytes from in at offset, moved without passing through the program (see KernelCopy);
    // -1 with std::errc::not_supported where that cannot be done.
    virtual std::ptrdiff_t copyFrom(const File& in, std::int64_t offset, std::size_t size,
                                    std::error_code& error) = 0;
    virtual std::error_code truncate() = 0;
    virtual std::error_code state(FileState& state) = 0;
    // Content and size on the device; no error where the medium offers no such thing.
    virtual std::error_code flush() = 0;
    virtual std::error_code flushForReadBack() = 0;
    // std::errc::not_supported where the medium keeps no permission bits.
    virtual std::error_code setModes(const FileState& source) = 0;
    // The source's modification time; a medium that can set it only on a closed file sets it in
    // finishBeforeRename().
    virtual std::error_code setTimes(const FileState& source) = 0;
    // Reads the file back from its start (see ReadBack).
    virtual std::error_code startReadBack() = 0;
    virtual std::ptrdiff_t read(char* buffer, std::size_t size) = 0;
    virtual std::error_code readError() const = 0;
    // What the medium needs done before the file can be renamed (a share's server: the handle closed,
    // then the time set); the file is closed afterwards where that was needed. A commit tried again
    // calls it again.
    virtual std::error_code finishBeforeRename() = 0;
    // Closes now; where some media report a write error. Closing twice is no error.
    virtual std::error_code close() = 0;
    // The system's file, so that its flush can be made together with other copies'; none where the
    // medium's flush is not the system's.
    virtual const File* systemFile() const = 0;
};

// The folder of a target, held while a copy lives (see native::Folder for the system's own).
class TargetFolder {
public:
    virtual ~TargetFolder() = default;

    virtual std::error_code error() const = 0;
    // The target's name in the folder.
    virtual const std::string& leaf() const = 0;
    // Makes a new file of that name, never one that is there (std::errc::file_exists). A copy's starts
    // private; another gets the usual rights.
    virtual std::error_code create(const std::string& name, bool forCopy,
                                   std::unique_ptr<TargetFile>& file) const = 0;
    virtual bool remove(const std::string& name) const = 0;
    // Renames without replacing: std::errc::file_exists when to is taken, std::errc::not_supported
    // where the medium cannot tell.
    virtual std::error_code renameKeeping(const std::string& from, const std::string& to) const = 0;
    // Renames over whatever has the name.
    virtual std::error_code renameOver(const std::string& from, const std::string& to) const = 0;
    // The state of what has the name, a link not followed; std::errc::no_such_file_or_directory.
    virtual std::error_code stateOf(const std::string& name, FileState& state) const = 0;
    virtual std::error_code setTimes(const std::string& name, const FileState& source) const = 0;
    // Where a server of the mount finishes a copy itself (see native::Folder::serverPath); empty else.
    virtual std::string serverPath(CopyMemo::State& memo, const std::string& name) const = 0;
    // What a rename does to a file's time there, where the medium is known without trying; Unknown:
    // the run learns it from its first copy.
    virtual CopyMemo::State::RenameTimes renameTimes() const { return CopyMemo::State::RenameTimes::Unknown; }
};

// The system's own folder of a target (native::Folder and the calls on native::File); the memo, where
// there is one, keeps what the run's media refused.
std::unique_ptr<TargetFolder> SystemFolder(const std::string& target, const std::string& root,
                                           CopyMemo::State* memo = nullptr);

} // namespace trelvani::platform::native
