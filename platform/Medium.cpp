#include "platform/Medium.h"

#include "platform/CallClock.h"
#include "platform/NativeFile.h"
#include "platform/Paths.h"

#include <array>
#include <random>

namespace trelvani::platform {

namespace {

std::int64_t Nanoseconds(const FileTime& t) {
    return t.seconds * 1'000'000'000 + t.nanoseconds;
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

std::int64_t TimeStepOf(std::int64_t set, std::int64_t readBack) {
    constexpr std::array<std::int64_t, 6> steps = {2'000'000'000, 1'000'000'000, 10'000'000,
                                                   1'000'000,     1'000,         100};
    const std::int64_t off = readBack > set ? readBack - set : set - readBack;
    for (const std::int64_t step : steps)
        if (readBack % step == 0 && off < step)
            return step;
    return 1;
}

MediumTraits ProbeMedium(const std::string& folderPath, CallGate* gate) {
    MediumTraits traits;
    native::FileState before;
    if (folderPath.empty() || native::StateOfPath(folderPath, before) || !before.folder)
        return traits;
    const native::Folder folder(WithTrailingSeparator(folderPath) + "probe", {});
    if (folder.error())
        return traits;
    const GateScope scope(gate);
    if (!scope)
        return traits;
    traits = native::VolumeTraits(folderPath);

    // A name of the old 8.3 form: FAT through FUSE folds the letter case of those only. Neither it nor
    // its other case may be there before, so that finding the other case afterwards can only mean that
    // the medium folds (inode numbers cannot tell: FUSE media may hand out a new one per lookup).
    std::mt19937 random{std::random_device{}()};
    CallClock clock;
    std::string name;
    native::File probe;
    const auto there = [&](const std::string& n) {
        native::FileState st;
        return !folder.stateOf(n, st);
    };
    for (int attempt = 0; attempt < 10 && !probe; ++attempt) {
        name = "trv" + std::to_string(10'000 + random() % 90'000) + ".tmp";
        if (there(OtherCase(name)))
            continue;
        const std::error_code error = clock([&] { return folder.create(name, true, probe); });
        if (error && error != std::errc::file_exists)
            break;
    }
    if (!probe)
        return traits;

    // An odd second with a fraction: FAT's two-second steps and whole seconds both show.
    native::FileState set;
    set.modified = set.accessed = {1'600'000'001, 123'456'789};
    native::FileState back;
    if (!clock([&] { return native::SetTimes(probe, set); })) {
        probe.close(); // the medium keeps what it keeps once the file is closed
        if (!folder.stateOf(name, back)) {
            traits.timeStepNs = TimeStepOf(Nanoseconds(set.modified), Nanoseconds(back.modified));
            traits.foldsCase = there(OtherCase(name));
            traits.measured = true;
        }
    }
    probe.close();
    clock([&] { return folder.remove(name); });
    traits.callNs = clock.least();
    // The folder looks as it did: a test run leaves no trace, not even a newer folder time.
    native::RestoreTimes(folderPath, before);
    return traits;
}

} // namespace trelvani::platform
