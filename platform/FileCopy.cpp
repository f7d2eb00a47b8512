#include "platform/FileCopy.h"

#include <algorithm>
#include <random>

namespace trelvani::platform {

namespace {

constexpr std::string_view TempTail = ".trelvani-";
constexpr std::size_t TempTagLength = 6;

bool TagLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

std::string CopyTempName(std::string_view targetName, std::string_view tag) {
    // A hidden name with a fixed tail, so a leftover is easy to recognise (and to remove later).
    std::string name = ".";
    name.append(targetName.substr(0, 200));
    name.append(TempTail);
    name.append(tag);
    return name;
}

std::optional<std::string> CopyTempTag(std::string_view name) {
    const std::size_t tail = TempTail.size() + TempTagLength;
    if (name.size() < 1 + tail || name[0] != '.' ||
        name.substr(name.size() - tail, TempTail.size()) != TempTail)
        return std::nullopt;
    const std::string_view tag = name.substr(name.size() - TempTagLength);
    if (!std::all_of(tag.begin(), tag.end(), TagLetter))
        return std::nullopt;
    return std::string(tag);
}

std::string NewCopyTempTag() {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string out(TempTagLength, 'x');
    for (char& c : out)
        c = letters[pick(generator)];
    return out;
}

std::error_code CopyFileReplacing(const std::string& source, const std::string& target,
                                  const std::function<bool()>& cancelled, const std::string& root) {
    CopyControl control;
    control.root = root;
    control.cancelled = cancelled;
    SafeCopy copy(source, target, control);
    bool changed = false;
    if (auto error = copy.fill(changed))
        return error;
    if (changed)
        return std::make_error_code(std::errc::resource_unavailable_try_again);
    return copy.commit();
}

} // namespace trelvani::platform
