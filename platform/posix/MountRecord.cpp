/*
 * Checks the remembered mounts against the mounts handed in and keeps the record file in step. The
 * constructor loads the file, drops entries that no longer match and rewrites it if there were
 * any; after that, questions are answered from memory. Adding and removing change the list in
 * memory first and then write the whole file anew. The mounts are those given at construction and
 * are not refreshed, so a record that is to accept a new mount has to be built from a list that
 * holds it.
 */
#include "platform/posix/MountRecord.h"

#include "platform/FileCopy.h"
#include "platform/Paths.h"
#include "platform/Reasons.h"
#include "platform/WholeFile.h"

#include <algorithm>
#include <sstream>
#include <unistd.h>

namespace trelvani::platform::posix {

namespace {

constexpr std::size_t RecordLimit = 64 * 1024;
// Between an entry's identity and its root folder; neither holds one.
constexpr char Separator = '\t';

// The separator check keeps "/mnt/ab" from counting as inside "/mnt/a". A root other than an exact
// match must therefore come without a trailing separator.
bool Inside(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == PathSeparator);
}

// An empty result means that nothing is mounted at root, so callers have to reject an empty
// identity before comparing.
std::string IdentityOf(const std::map<std::string, std::string>& mounts, const std::string& root) {
    const auto found = mounts.find(root);
    return found == mounts.end() ? std::string() : found->second;
}

} // namespace

MountRecord::MountRecord(std::string drivesFolder, Mounts mounts)
    : drivesFolder_(WithTrailingSeparator(drivesFolder))
    , file_(drivesFolder_ + ".own-mounts")
    , mounts_(std::move(mounts)) {
    std::string content;
    std::error_code ec;
    if (ReadWholeFile(file_, content, ec, RecordLimit) != ReadResult::Read)
        return;
    std::istringstream lines(content);
    bool dropped = false;
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find(Separator);
        // A line without identity (an older record) proves nothing.
        Entry entry{tab == std::string::npos ? std::string() : line.substr(tab + 1),
                    tab == std::string::npos ? std::string() : line.substr(0, tab)};
        // With no mounts to compare against, entries are kept unchecked so that a later write does
        // not lose them; Ours still denies them all.
        if (!mounts_) {
            entries_.push_back(std::move(entry));
            continue;
        }
        if (!entry.identity.empty() && IdentityOf(*mounts_, entry.root) == entry.identity)
            entries_.push_back(std::move(entry));
        else
            dropped = true;
    }
    // Gone or someone else's: forgotten at once, so that nothing later takes it for ours.
    if (dropped)
        Write(nullptr);
}

bool MountRecord::Ours(const std::string& root) const {
    if (!mounts_)
        return false;
    return std::any_of(entries_.begin(), entries_.end(), [&root](const Entry& e) { return e.root == root; });
}

bool MountRecord::Add(const std::string& root, const std::string& identity, std::string* why) {
    if (!mounts_ || identity.empty() || IdentityOf(*mounts_, root) != identity) {
        if (why)
            *why = "die Einhängung unter " + root + " ist nicht die selbst hergestellte";
        return false;
    }
    // A root is held once: an earlier entry for it gives way to the new identity. The list stays
    // changed even if the write below fails.
    entries_.erase(
        std::remove_if(entries_.begin(), entries_.end(), [&root](const Entry& e) { return e.root == root; }),
        entries_.end());
    entries_.push_back({root, identity});
    return Write(why);
}

bool MountRecord::Remove(const std::string& root, std::string* why) {
    const auto before = entries_.size();
    entries_.erase(
        std::remove_if(entries_.begin(), entries_.end(), [&root](const Entry& e) { return e.root == root; }),
        entries_.end());
    // Removing a root that is not recorded succeeds without touching the file.
    return entries_.size() == before || Write(why);
}

// Whole or not at all, and a link planted under the record's name is replaced, never written through.
bool MountRecord::Write(std::string* why) const {
    std::error_code ec;
    const bool written = WriteFileReplacing(
        file_,
        [this](const ContentWriter& write) {
            for (const auto& entry : entries_)
                if (!write(entry.identity) || !write(std::string(1, Separator)) || !write(entry.root) ||
                    !write("\n"))
                    return false;
            return true;
        },
        ec);
    if (!written && why)
        *why = file_ + ": " + ReasonText(ec);
    return written;
}

bool MountRecord::LetterLeadsInto(const std::string& root, char except) const {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (letter == except)
            continue;
        const std::string entry = drivesFolder_ + letter;
        char target[4096];
        // readlink adds no terminator and cuts off silently, so a result that fills the buffer is
        // not used. The link's text is compared as stored, without resolving it further.
        const ssize_t n = readlink(entry.c_str(), target, sizeof target);
        if (n > 0 && std::size_t(n) < sizeof target && Inside(std::string(target, std::size_t(n)), root))
            return true;
    }
    return false;
}

} // namespace trelvani::platform::posix
