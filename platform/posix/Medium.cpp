#include "platform/Medium.h"

#include "platform/CallClock.h"
#include "platform/posix/AtPath.h"
#include "platform/posix/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvani::platform {

namespace {

std::int64_t Nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::string OtherCase(std::string name) {
    for (char& c : name) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

} // namespace

MediumTraits ProbeMedium(const std::string& folderPath, CallGate* gate) {
    MediumTraits traits;
    const AtPath at(folderPath);
    struct stat before {};
    if (!at.ok() || fstatat(at.dir(), at.name(), &before, 0) != 0 || !S_ISDIR(before.st_mode))
        return traits;
    UniqueFd folder(openat(at.dir(), at.name(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return traits;

    // A name of the old 8.3 form: FAT through FUSE folds the letter case of those only. Neither it nor
    // its other case may be there before, so that finding the other case afterwards can only mean
    // that the medium folds (inode numbers cannot tell: FUSE media may hand out a new one per lookup).
    const GateScope scope(gate);
    if (!scope)
        return traits;
    std::mt19937 random{std::random_device{}()};
    CallClock clock;
    std::string name;
    UniqueFd probe;
    for (int attempt = 0; attempt < 10 && probe.get() < 0; ++attempt) {
        name = "trv" + std::to_string(10'000 + random() % 90'000) + ".tmp";
        struct stat st {};
        if (clock([&] { return fstatat(folder.get(), OtherCase(name).c_str(), &st, 0); }) == 0)
            continue;
        probe.adopt(clock([&] {
            return openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        }));
        if (probe.get() < 0 && errno != EEXIST)
            break;
    }
    if (probe.get() < 0)
        return traits;

    // An odd second with a fraction: FAT's two-second steps and whole seconds both show.
    const timespec set = {1'600'000'001, 123'456'789};
    const timespec times[2] = {set, set};
    struct stat back {};
    if (clock([&] { return futimens(probe.get(), times); }) == 0 &&
        clock([&] { return fstatat(folder.get(), name.c_str(), &back, 0); }) == 0) {
        traits.timeStepNs = TimeStepOf(Nanoseconds(set), Nanoseconds(back.st_mtim));
        struct stat other {};
        traits.foldsCase =
            clock([&] { return fstatat(folder.get(), OtherCase(name).c_str(), &other, 0); }) == 0;
        traits.measured = true;
    }
    probe.reset();
    clock([&] { return unlinkat(folder.get(), name.c_str(), 0); });
    traits.callNs = clock.middle();
    // The folder looks as it did: a test run leaves no trace, not even a newer folder time.
    const timespec restore[2] = {before.st_atim, before.st_mtim};
    utimensat(at.dir(), at.name(), restore, 0);
    return traits;
}

} // namespace trelvani::platform
