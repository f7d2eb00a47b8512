#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trelvani::platform::posix {

// The shares this program mounted itself, kept in a file beside the drive letters so that a later
// start still knows them. Each entry names the local folder of a mount's root and the identity of
// that very mount (see MountIdentities in NetworkDrive.cpp): the folder alone stays the same when
// another program unmounts the share and mounts it again, and that mount is not ours.
class MountRecord {
public:
    // The identity of every mount there is now, by its root folder; nothing when it could not be
    // learnt, and then no mount counts as ours and the file is left as it is.
    using Mounts = std::optional<std::map<std::string, std::string>>;

    // Reads the file; entries whose mount is gone or is another one by now are dropped from it.
    MountRecord(std::string drivesFolder, Mounts mounts);

    // Whether the mount at root is the very one this program made.
    bool Ours(const std::string& root) const;
    // Records the mount at root as ours when it is still the one with this identity. False with the
    // reason when it is not or the file cannot be written.
    bool Add(const std::string& root, const std::string& identity, std::string* why);
    bool Remove(const std::string& root, std::string* why);

    // Whether a letter other than except leads to root or a folder inside it.
    bool LetterLeadsInto(const std::string& root, char except) const;

private:
    struct Entry {
        std::string root;
        std::string identity;
    };
    bool Write(std::string* why) const;

    std::string drivesFolder_;
    std::string file_;
    Mounts mounts_;
    std::vector<Entry> entries_;
};

} // namespace trelvani::platform::posix
