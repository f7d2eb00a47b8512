#pragma once

#include <string>

namespace trelvani::platform::posix {

// The shares this program mounted itself, by the local folder of each mount's root, kept in a file
// beside the drive letters so that a later start still knows them. A share that another program
// mounted is never in it, so disconnecting a letter never unmounts what others use.
class MountRecord {
public:
    explicit MountRecord(std::string drivesFolder);

    bool Contains(const std::string& root) const;
    // False with the reason when the record cannot be written.
    bool Add(const std::string& root, std::string* why);
    bool Remove(const std::string& root, std::string* why);

    // Whether a letter other than except leads to root or a folder inside it.
    bool LetterLeadsInto(const std::string& root, char except) const;

private:
    std::string drivesFolder_;
    std::string file_;
};

} // namespace trelvani::platform::posix
