// The system's own files as the target side of a safe copy: each step is one of NativeFile.h's calls.
#include "platform/TargetSide.h"

namespace trelvani::platform::native {

namespace {

class SystemTargetFile final : public TargetFile {
public:
    File& file() { return file_; }

    std::error_code write(const char* data, std::size_t size, std::int64_t offset) override {
        return WriteAt(file_, data, size, offset);
    }
    std::ptrdiff_t copyFrom(const File& in, std::int64_t offset, std::size_t size,
                            std::error_code& error) override {
        return KernelCopy(in, file_, offset, size, error);
    }
    std::error_code truncate() override { return Truncate(file_); }
    std::error_code state(FileState& state) override { return StateOf(file_, state); }
    std::error_code flush() override { return Flush(file_); }
    std::error_code flushForReadBack() override { return FlushForReadBack(file_); }
    std::error_code setModes(const FileState& source) override { return SetModes(file_, source); }
    std::error_code setTimes(const FileState& source) override { return SetTimes(file_, source); }
    std::error_code startReadBack() override { return readBack_.start(file_); }
    std::ptrdiff_t read(char* buffer, std::size_t size) override { return readBack_.read(buffer, size); }
    std::error_code readError() const override { return readBack_.error(); }
    // The system renames an open file, and its time stays as set.
    std::error_code finishBeforeRename() override { return {}; }
    std::error_code close() override { return file_.close(); }
    const File* systemFile() const override { return &file_; }

private:
    File file_;
    ReadBack readBack_;
};

// A copy's file is made without a name where the medium can (Linux: O_TMPFILE) and named only when it
// is whole: a new file then costs a link instead of a name made and renamed, and a copy cut off by a
// power cut or a kill leaves nothing behind. Until then the name it was given stands for it.
class SystemTargetFolder final : public TargetFolder {
public:
    SystemTargetFolder(const std::string& target, const std::string& root, CopyMemo::State* memo)
        : folder_(target, root)
        , memo_(memo) {}

    std::error_code error() const override { return folder_.error(); }
    const std::string& leaf() const override { return folder_.leaf(); }
    std::error_code create(const std::string& name, bool forCopy,
                           std::unique_ptr<TargetFile>& file) const override {
        auto made = std::make_unique<SystemTargetFile>();
        if (forCopy && !(memo_ && memo_->noUnnamedFiles.load(std::memory_order_relaxed))) {
            const std::error_code error = folder_.createUnnamed(made->file());
            if (!error) {
                unnamed_ = made.get();
                unnamedName_ = name;
                file = std::move(made);
                return {};
            }
            if (error != std::errc::not_supported)
                return error;
            if (memo_)
                memo_->noUnnamedFiles.store(true, std::memory_order_relaxed);
        }
        if (auto error = folder_.create(name, forCopy, made->file()))
            return error;
        file = std::move(made);
        return {};
    }
    bool remove(const std::string& name) const override {
        // A file without a name goes with its close.
        if (Unnamed(name)) {
            unnamed_ = nullptr;
            return true;
        }
        return folder_.remove(name);
    }
    std::error_code renameKeeping(const std::string& from, const std::string& to) const override {
        if (!Unnamed(from))
            return folder_.renameKeeping(from, to);
        const std::error_code error = folder_.nameUnnamed(unnamed_->file(), to);
        if (!error)
            unnamed_ = nullptr;
        return error;
    }
    std::error_code renameOver(const std::string& from, const std::string& to) const override {
        // Over a file that is there: named first, then renamed in one step.
        if (Unnamed(from)) {
            if (auto error = folder_.nameUnnamed(unnamed_->file(), from))
                return error;
            unnamed_ = nullptr;
        }
        return folder_.renameOver(from, to);
    }
    std::error_code stateOf(const std::string& name, FileState& state) const override {
        return folder_.stateOf(name, state);
    }
    std::error_code setTimes(const std::string& name, const FileState& source) const override {
        return folder_.setTimes(name, source);
    }
    std::string serverPath(CopyMemo::State& memo, const std::string& name) const override {
        return folder_.serverPath(memo, name);
    }

private:
    bool Unnamed(const std::string& name) const { return unnamed_ && name == unnamedName_; }

    Folder folder_;
    CopyMemo::State* memo_;
    // The copy's file while it has no name, and the name it stands for.
    mutable SystemTargetFile* unnamed_ = nullptr;
    mutable std::string unnamedName_;
};

} // namespace

std::unique_ptr<TargetFolder> SystemFolder(const std::string& target, const std::string& root,
                                           CopyMemo::State* memo) {
    return std::make_unique<SystemTargetFolder>(target, root, memo);
}

} // namespace trelvani::platform::native
