#pragma once

#include "common/NumberText.h"
#include "platform/WholeFile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace trelvani::common {

// How the file's text was stored: it is written back the same way. Plain is a file without a mark,
// in the system's plain text encoding (platform/FileText.h); when the text no longer fits there, it
// is written as UTF-8 with its mark.
enum class IniEncoding { Plain, Utf8Bom, Utf16LE, Utf16BE };

// Why a file that is there was not taken as an INI file (besides the system's own reasons).
enum class IniFileError {
    NotAFile = 1, // a folder, pipe, socket or device
    TooLarge,     // IniFile::MaxFileSize or more
    NotIniText,   // NUL characters, or bytes that are text in none of the encodings
};
const std::error_category& IniFileCategory();
std::error_code make_error_code(IniFileError e);

// An INI file held in memory: read whole, changed, written back whole.
//
// Reading strips every line of surrounding blanks, skips empty lines and lines that begin with ";",
// drops lines ahead of the first section, and keeps a line without "=" in its section (written back,
// but no key). Section and key names are compared without regard to case; where a name occurs twice,
// the first one counts. Writing a key that exists replaces its value in place; a new key goes to the end
// of its section, a new section after all others. Each section is written as its header, its lines and
// one empty line, every line ending with CR LF. Texts are UTF-8 in memory.
class IniFile {
public:
    IniFile() = default;

    // No configuration is this large: a file of this size or more is not read.
    static constexpr std::size_t MaxFileSize = 1 << 20;

    // Whether bytes are text in one of the encodings: the plain encoding without a mark, UTF-8 with
    // its mark, or UTF-16 with its mark, and hold no NUL character. Anything else is no INI file,
    // whatever it is.
    static bool IsIniText(std::string_view bytes);

    static IniFile FromBytes(std::string_view bytes);
    std::string ToBytes() const;

    // Reads the whole file. A file that does not exist gives an empty object; false when it exists but
    // cannot be read, and with an IniFileError when it is no INI file: callers must then leave it be.
    bool Load(const std::string& path, std::error_code& ec);
    // Writes the whole object back; the old file stays whole when this fails. A file there that Load
    // would refuse is never overwritten: it fails with the same error.
    bool Save(const std::string& path, std::error_code& ec,
              platform::NewFileAccess access = platform::NewFileAccess::Shared) const;
    // Copies an INI file byte for byte over another, by the rules of Load and Save for both.
    static bool CopyBytes(const std::string& from, const std::string& to, std::error_code& ec,
                          platform::NewFileAccess access = platform::NewFileAccess::Shared);

    IniEncoding encoding() const { return encoding_; }

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // Section names in file order, repeats included.
    std::vector<std::string> Sections() const;
    // Key and value of each key line of the (first) section of that name, in order.
    std::vector<std::pair<std::string, std::string>> SectionValues(std::string_view section) const;

    // Each read gives the caller's default for a missing key and for a value of the wrong form.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const;
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    double ReadFloat(std::string_view section, std::string_view key, double def,
                     const NumberFormat& format = NumberFormat::User()) const;

    // A line break in a value would start a new line of the file: it is written as a blank.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    void WriteFloat(std::string_view section, std::string_view key, double value,
                    const NumberFormat& format = NumberFormat::User());

private:
    struct Line {
        bool isKey = false;
        std::string key; // or the whole line when it is no key
        std::u32string foldedKey;
        std::string value;
    };
    struct Section {
        std::string name;
        std::u32string foldedName;
        std::vector<Line> lines;
    };

    const Section* find(std::string_view section) const;
    const Line* find(std::string_view section, std::string_view key) const;

    std::vector<Section> sections_;
    IniEncoding encoding_ = IniEncoding::Plain;
};

} // namespace trelvani::common

template <> struct std::is_error_code_enum<trelvani::common::IniFileError> : std::true_type {};
