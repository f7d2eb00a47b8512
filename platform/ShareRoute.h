#pragma once

#include <memory>
#include <string>

namespace trelvani::platform {

namespace native {
class TargetFolder;
}

// A share that the copies reach through a client of the program's own (SMB through libsmbclient on
// Linux), with connections of their own, instead of through the folder where the system mounted it.
// Made where the program knows the share's address and its login (OpenShareRoute in NetworkDrive.h);
// shared by the copies of a run, from any of its threads. It holds the password in memory only.
class ShareRoute {
public:
    virtual ~ShareRoute() = default;
    // Whether path lies in one of the folders where the share shows here (its mount, a drive's link).
    virtual bool covers(const std::string& path) const = 0;
    // The folder of a target that covers() accepts, as the safe copy works in it.
    virtual std::unique_ptr<native::TargetFolder> folder(const std::string& target) const = 0;
};

} // namespace trelvani::platform
