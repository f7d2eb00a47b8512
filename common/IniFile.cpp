/*
 * Keeps an INI file in memory as a list of sections, each with its lines in file order, and turns
 * it from and into bytes. Load checks the bytes, and FromBytes decodes them by their byte-order
 * mark and splits them into sections; ToBytes goes the other way in the remembered encoding. Names
 * are stored as written and also case-folded, and the two find methods, on which the reads and
 * writes rest, compare the folded form. Save and CopyBytes replace a file only if it is missing or
 * itself passes as INI text.
 */
#include "common/IniFile.h"

#include "platform/CaseMapping.h"
#include "platform/FileText.h"
#include "platform/Utf8.h"
#include "platform/WholeFile.h"

#include <algorithm>

namespace trelvani::common {

namespace {

// Turns UTF-16 without its mark into UTF-8. Surrogates that form no pair become U+FFFD instead of
// stopping the decoding.
std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    // Rounded down to whole units, 7 bytes to 6, so that unit() never reads past the end; the odd
    // byte is dealt with after the loop.
    const std::size_t n = bytes.size() / 2 * 2;
    for (std::size_t i = 0; i < n; i += 2) {
        char32_t c = unit(i);
        // A high surrogate counts only with a low one right behind it. D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, and the extra step skips the second half.
        if (c >= 0xD800 && c <= 0xDBFF && i + 2 < n && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        platform::AppendUtf8(out, c);
    }
    // A last byte without a partner shows up as one U+FFFD rather than vanishing.
    if (bytes.size() % 2)
        platform::AppendUtf8(out, 0xFFFD);
    return out;
}

// The counterpart of DecodeUtf16. It writes no mark; ToBytes puts that in front.
std::string EncodeUtf16(std::string_view text, bool bigEndian) {
    std::string out;
    const auto put = [&](char32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    for (char32_t c : platform::DecodeUtf8(text)) {
        if (c >= 0xDC80 && c <= 0xDCFF)
            c = 0xFFFD; // a byte that was no UTF-8 has no UTF-16 form
        // Above 0xFFFF a character needs two units: 0x1F600 less 0x10000 is 0xF600, whose upper
        // bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

// The encoding its mark names, and the bytes after the mark.
std::pair<IniEncoding, std::string_view> MarkOf(std::string_view bytes) {
    // substr shortens its count on short input, so files of fewer bytes than a mark, even empty
    // ones, fall through to Plain.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        return {IniEncoding::Utf8Bom, bytes.substr(3)};
    if (bytes.substr(0, 2) == "\xFF\xFE")
        return {IniEncoding::Utf16LE, bytes.substr(2)};
    if (bytes.substr(0, 2) == "\xFE\xFF")
        return {IniEncoding::Utf16BE, bytes.substr(2)};
    return {IniEncoding::Plain, bytes};
}

// A zero character is refused along with broken UTF-8, because binary files tend to contain it and
// INI text does not.
bool IsUtf8Text(std::string_view text) {
    for (const char32_t c : platform::DecodeUtf8(text))
        if (c == 0 || (c >= 0xDC80 && c <= 0xDCFF)) // the stand-ins for bytes that are no UTF-8
            return false;
    return true;
}

// Stricter than DecodeUtf16, which repairs what it meets: here an odd length, a zero unit or an
// unpaired surrogate refuses the whole text.
bool IsUtf16Text(std::string_view bytes, bool bigEndian) {
    if (bytes.size() % 2)
        return false;
    bool wantLow = false;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        const char32_t u = bigEndian ? (a << 8 | b) : (b << 8 | a);
        const bool low = u >= 0xDC00 && u <= 0xDFFF;
        // One comparison catches both faults: a low surrogate that no high one announced, and a
        // high one followed by something else.
        if (u == 0 || low != wantLow)
            return false;
        wantLow = u >= 0xD800 && u <= 0xDBFF;
    }
    // Still waiting for a low surrogate means the text broke off in the middle of a pair.
    return !wantLow;
}

// What was read, as Load takes it: bytes of INI text, a missing file, or the reason why not.
platform::ReadResult ReadIniBytes(const std::string& path, std::string& bytes, std::error_code& ec) {
    const platform::ReadResult result = platform::ReadWholeFile(path, bytes, ec, IniFile::MaxFileSize);
    switch (result) {
    case platform::ReadResult::NotAFile:
        ec = IniFileError::NotAFile;
        break;
    case platform::ReadResult::TooLarge:
        ec = IniFileError::TooLarge;
        break;
    case platform::ReadResult::Read:
        // Bytes that were read but are no INI text are turned into Failed, so callers that act on
        // Read can rely on the check having passed.
        if (!IniFile::IsIniText(bytes)) {
            ec = IniFileError::NotIniText;
            return platform::ReadResult::Failed;
        }
        break;
    case platform::ReadResult::Missing:
    case platform::ReadResult::Failed:
        break;
    }
    return result;
}

// Whether a file at path may be replaced: nothing is there, or an INI file that Load would take.
bool MayReplace(const std::string& path, std::error_code& ec) {
    std::string bytes;
    // The bytes are read only to judge the file and are then dropped. A file that is too large,
    // unreadable or no INI text stays untouched, with the reason left in ec.
    switch (ReadIniBytes(path, bytes, ec)) {
    case platform::ReadResult::Read:
    case platform::ReadResult::Missing:
        ec.clear();
        return true;
    default:
        return false;
    }
}

// Gives the IniFileError values their German texts, so that they travel in a std::error_code
// beside the system's own errors.
class IniFileCategoryImpl final : public std::error_category {
public:
    const char* name() const noexcept override { return "ini file"; }
    std::string message(int e) const override {
        // The number may come from any error_code built with this category, so values outside the
        // enum fall through to the general text.
        switch (static_cast<IniFileError>(e)) {
        case IniFileError::NotAFile:
            return "keine gewöhnliche Datei";
        case IniFileError::TooLarge:
            return "zu groß für eine Konfigurationsdatei";
        case IniFileError::NotIniText:
            return "keine Konfigurationsdatei (kein INI-Text)";
        }
        return "unbekannter Fehler";
    }
};

// Each CR or LF becomes a blank. Left in, a line break would split the value, and its rest would
// be read back as a line of its own.
std::string OneLine(std::string_view value) {
    std::string s(value);
    std::replace_if(
        s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return s;
}

} // namespace

// Error categories are compared by address, so there has to be one object for the whole program;
// the static local is that object.
const std::error_category& IniFileCategory() {
    static const IniFileCategoryImpl category;
    return category;
}

// Found by the standard library through the enum's namespace when an IniFileError is assigned to a
// std::error_code, as ReadIniBytes does.
std::error_code make_error_code(IniFileError e) {
    return {static_cast<int>(e), IniFileCategory()};
}

// Judges the characters, not the structure: text without a single section passes and simply yields
// no entries.
bool IniFile::IsIniText(std::string_view bytes) {
    const auto [encoding, body] = MarkOf(bytes);
    switch (encoding) {
    case IniEncoding::Plain:
        return IsUtf8Text(platform::FromPlainText(body));
    case IniEncoding::Utf8Bom:
        return IsUtf8Text(body);
    case IniEncoding::Utf16LE:
    case IniEncoding::Utf16BE:
        return IsUtf16Text(body, encoding == IniEncoding::Utf16BE);
    }
    return false;
}

// Does not check the bytes itself; Load runs IsIniText on them first. The encoding is remembered
// so that ToBytes can write the same one.
IniFile IniFile::FromBytes(std::string_view bytes) {
    IniFile ini;
    const auto [encoding, body] = MarkOf(bytes);
    ini.encoding_ = encoding;
    std::string text;
    switch (encoding) {
    case IniEncoding::Plain:
        text = platform::FromPlainText(body);
        break;
    case IniEncoding::Utf8Bom:
        text = body;
        break;
    case IniEncoding::Utf16LE:
    case IniEncoding::Utf16BE:
        text = DecodeUtf16(body, encoding == IniEncoding::Utf16BE);
        break;
    }

    // Points into sections_, which may move when it grows, so it is set again after each
    // push_back.
    Section* current = nullptr;
    std::size_t pos = 0;
    // With <= a last line without a line break is read too. The loop ends because pos is then one
    // past the size.
    while (pos <= text.size()) {
        // Lines end at CR LF, CR or LF.
        const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        const std::string_view line = Stripped(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++pos;

        // Blank lines and comments are not stored, so a later ToBytes does not bring them back.
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            const std::string name(Stripped(line.substr(1, line.size() - 2)));
            // A repeated section name gets an entry of its own. Both are written out again, but
            // find only sees the first.
            ini.sections_.push_back({name, platform::FoldCase(name), {}});
            current = &ini.sections_.back();
            continue;
        }
        // Text ahead of the first section header has nowhere to go and is dropped.
        if (!current)
            continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            // A line without '=' is kept whole in the key field with isKey false: lookups pass
            // over it, but ToBytes writes it back in its place.
            current->lines.push_back({false, std::string(line), {}, {}});
        } else {
            // The split is at the first '=', so a=b=c gives the key a and the value b=c.
            const std::string key(Stripped(line.substr(0, eq)));
            current->lines.push_back(
                {true, key, platform::FoldCase(key), std::string(Stripped(line.substr(eq + 1)))});
        }
    }
    return ini;
}

// The layout is made uniform: CR LF line ends, no blanks around '=' and an empty line after each
// section, whatever the file looked like when it was read.
std::string IniFile::ToBytes() const {
    std::string text;
    for (const Section& s : sections_) {
        text += "[" + s.name + "]\r\n";
        for (const Line& l : s.lines)
            text += (l.isKey ? l.key + "=" + l.value : l.key) + "\r\n";
        text += "\r\n";
    }
    switch (encoding_) {
    case IniEncoding::Plain:
        // A name the plain encoding cannot hold makes the whole file UTF-8 with its mark.
        return platform::TextFileBytes(text);
    case IniEncoding::Utf8Bom:
        return "\xEF\xBB\xBF" + text;
    case IniEncoding::Utf16LE:
        return "\xFF\xFE" + EncodeUtf16(text, false);
    case IniEncoding::Utf16BE:
        return "\xFE\xFF" + EncodeUtf16(text, true);
    }
    return text;
}

bool IniFile::Load(const std::string& path, std::error_code& ec) {
    std::string bytes;
    // On failure the object keeps its former content, since it is only assigned once the bytes
    // have passed. A missing file counts as success and leaves an empty object.
    switch (ReadIniBytes(path, bytes, ec)) {
    case platform::ReadResult::Read:
        *this = FromBytes(bytes);
        return true;
    case platform::ReadResult::Missing:
        *this = IniFile();
        ec.clear();
        return true;
    default:
        return false;
    }
}

bool IniFile::Save(const std::string& path, std::error_code& ec, platform::NewFileAccess access) const {
    // The order matters: the target is checked first, and if it may not be replaced, && stops
    // before anything is written.
    return MayReplace(path, ec) && platform::ReplaceFileContent(path, ToBytes(), ec, access);
}

// Passes on the source's bytes as they are, without parsing, so comments, blank lines and the
// encoding survive, which a Load and Save would not preserve. Unlike Load, it fails when the
// source is missing.
bool IniFile::CopyBytes(const std::string& from, const std::string& to, std::error_code& ec,
                        platform::NewFileAccess access) {
    std::string bytes;
    return ReadIniBytes(from, bytes, ec) == platform::ReadResult::Read && MayReplace(to, ec) &&
           platform::ReplaceFileContent(to, bytes, ec, access);
}

const IniFile::Section* IniFile::find(std::string_view section) const {
    // The wanted name is folded once and compared with the stored folded names. The pointer
    // returned is good only until sections_ changes.
    const std::u32string folded = platform::FoldCase(section);
    const auto it = std::find_if(sections_.begin(), sections_.end(),
                                 [&](const Section& s) { return s.foldedName == folded; });
    return it == sections_.end() ? nullptr : &*it;
}

// Searches only the first section of that name and returns the first matching key there, so later
// duplicates stay hidden.
const IniFile::Line* IniFile::find(std::string_view section, std::string_view key) const {
    const Section* s = find(section);
    if (!s)
        return nullptr;
    const std::u32string folded = platform::FoldCase(key);
    const auto it = std::find_if(s->lines.begin(), s->lines.end(),
                                 [&](const Line& l) { return l.isKey && l.foldedKey == folded; });
    return it == s->lines.end() ? nullptr : &*it;
}

bool IniFile::SectionExists(std::string_view section) const {
    return find(section) != nullptr;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    return find(section, key) != nullptr;
}

// In file order and as spelled in the file; a section that occurs twice is listed twice.
std::vector<std::string> IniFile::Sections() const {
    std::vector<std::string> names;
    for (const Section& s : sections_)
        names.push_back(s.name);
    return names;
}

// Keeps file order and lists repeated keys each time, though ReadString would only give the first.
// An unknown section gives an empty list.
std::vector<std::pair<std::string, std::string>> IniFile::SectionValues(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> values;
    if (const Section* s = find(section))
        for (const Line& l : s->lines)
            if (l.isKey)
                values.emplace_back(l.key, l.value);
    return values;
}

// The default stands in for a missing key only: a key with nothing after '=' gives an empty
// string.
std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    const Line* l = find(section, key);
    return std::string(l ? std::string_view(l->value) : def);
}

// Here the default also covers a key whose text ParseInteger does not accept.
std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const {
    const Line* l = find(section, key);
    return l ? ParseInteger(l->value).value_or(def) : def;
}

// Goes through ReadInteger, so numbers other than 0 count as true, and the default makes the trip
// as 1 or 0.
bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::ReadFloat(std::string_view section, std::string_view key, double def,
                          const NumberFormat& format) const {
    const Line* l = find(section, key);
    return l ? ParseFloat(l->value, format).value_or(def) : def;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // The cast is allowed because this method is not const; it spares a second, writable version
    // of find.
    auto* s = const_cast<Section*>(find(section));
    if (!s) {
        sections_.push_back({std::string(section), platform::FoldCase(section), {}});
        s = &sections_.back();
    }
    // An existing key keeps its place and its spelling, and only the value changes; a new one goes
    // to the end of the section.
    if (auto* l = const_cast<Line*>(find(section, key))) {
        l->value = OneLine(value);
        return;
    }
    s->lines.push_back({true, std::string(key), platform::FoldCase(key), OneLine(value)});
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

// The text follows format, so ReadFloat needs a matching one to get the value back.
void IniFile::WriteFloat(std::string_view section, std::string_view key, double value,
                         const NumberFormat& format) {
    WriteString(section, key, FormatFloat(value, format));
}

} // namespace trelvani::common
