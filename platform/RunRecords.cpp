#include "platform/RunRecords.h"

#include "platform/DirectorySearch.h"
#include "platform/FileCopy.h"
#include "platform/KnownFolders.h"
#include "platform/NativeRecords.h"
#include "platform/Paths.h"

#include <cinttypes>
#include <cstdio>

namespace trelvani::platform {

namespace {

constexpr std::string_view MarkPrefix = "run-";

std::string MarkName(const std::string& folder, const std::string& tag) {
    return WithTrailingSeparator(folder) + std::string(MarkPrefix) + tag;
}

std::uint64_t NameHash(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull; // FNV-1a: the same in every program and version
    for (const unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Closes what a record holds, given as the number the header keeps.
void Close(std::intptr_t& held, std::intptr_t notHeld) {
    if (held != notHeld)
        native::File(held).close();
    held = notHeld;
}

} // namespace

RunMark::RunMark(const std::string& folder, const std::string& place)
    : folder_(folder) {
    tag_ = NewCopyTempTag();
    if (folder.empty() || !CreatePrivateFolder(folder))
        return;
    for (int attempt = 0; attempt < 10; ++attempt) {
        native::File file;
        const std::error_code error = native::CreateHeldMark(MarkName(folder_, tag_), file);
        if (!error) {
            const std::string end(native::RecordLineEnd);
            const std::string text = native::ProcessNumber() + end + place + end;
            native::WriteAt(file, text.data(), text.size(), 0);
            held_ = file.release();
            return;
        }
        if (error != std::errc::file_exists)
            return;
        tag_ = NewCopyTempTag();
    }
}

RunMark::~RunMark() {
    end();
}

void RunMark::end() {
    if (held_ == NotHeld)
        return;
    native::File file(held_);
    held_ = NotHeld;
    // Removed while still held, so no one can take an empty name for an ended run's.
    if (!keep_)
        native::RemoveHeldMark(file, MarkName(folder_, tag_));
}

MarkState StateOfMark(const std::string& folder, const std::string& tag) {
    if (folder.empty())
        return MarkState::Foreign;
    return native::ProbeMark(MarkName(folder, tag));
}

std::vector<std::string> EndedMarksOf(const std::string& folder, const std::string& place) {
    std::vector<std::string> tags;
    if (folder.empty() || place.empty())
        return tags;
    const std::string end(native::RecordLineEnd);
    // The place compared in one letter case where the file system compares so.
    const std::string wanted = end + native::OneCase(place) + end;
    DirectorySearch search(folder);
    DirEntry entry;
    while (search.next(entry)) {
        if (entry.kind != EntryKind::File || entry.name.rfind(MarkPrefix, 0) != 0)
            continue;
        const std::string tag = entry.name.substr(MarkPrefix.size());
        // A live run holds its mark: it is not read.
        const auto content = native::ReadEndedMark(MarkName(folder, tag), 8192);
        if (!content)
            continue;
        const std::size_t firstLine = content->find(end);
        if (firstLine != std::string::npos && native::OneCase(content->substr(firstLine)) == wanted)
            tags.push_back(tag);
    }
    return tags;
}

void RemoveEndedMark(const std::string& folder, const std::string& tag) {
    native::RemoveMarkIfEnded(MarkName(folder, tag));
}

DestinationLock::~DestinationLock() {
    release();
}

void DestinationLock::release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    Close(held_, NotHeld);
}

DestinationLock::Outcome DestinationLock::take(const std::string& folder, const std::string& destination) {
    const std::lock_guard lock(mutex_);
    if (released_ || folder.empty() || !CreatePrivateFolder(folder))
        return Outcome::Failed;
    char name[40];
    std::snprintf(name, sizeof name, "dest-%016" PRIx64 ".lock", NameHash(native::OneCase(destination)));
    native::File file;
    const Outcome outcome = native::LockRecord(WithTrailingSeparator(folder) + name, file);
    if (outcome != Outcome::Taken)
        return outcome;
    // The lock file stays: removing it would let a third run lock a new file of the same name.
    Close(held_, NotHeld);
    held_ = file.release();
    return Outcome::Taken;
}

} // namespace trelvani::platform
