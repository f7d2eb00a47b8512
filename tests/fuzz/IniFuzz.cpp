// libFuzzer target: any bytes parse, and what is written reads back as the same sections, keys and values.
#include "common/IniFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using trelvani::common::IniFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const IniFile first = IniFile::FromBytes(input);
    const std::string written = first.ToBytes();
    // What is written from INI text is INI text again: the program never writes a file it would refuse.
    if (IniFile::IsIniText(input) && !IniFile::IsIniText(written))
        std::abort();
    const IniFile second = IniFile::FromBytes(written);

    if (second.encoding() != first.encoding() || second.Sections() != first.Sections())
        std::abort();
    for (const std::string& section : first.Sections())
        if (second.SectionValues(section) != first.SectionValues(section))
            std::abort();
    // Once written, the text is stable.
    if (second.ToBytes() != written)
        std::abort();
    return 0;
}
