/*
 * Collects report lines in escaped form and hands them back as one stream of bytes. New lines
 * gather in memory and move to a temporary file once they pass the limit, so reading the spool
 * first and memory second keeps their order. The readers all go through forEachPiece, and the file
 * output picks its encoding by a flag that add maintains. There is no lock, and even the const
 * readers move the spool's file position, so calls on one store must not overlap.
 */
#include "engine/ReportStore.h"

#include "platform/FileText.h"

#include <array>

namespace trelvani::engine {

namespace {

void AppendHex(std::string& out, unsigned char byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

// The length of the well-formed UTF-8 sequence at text[i], 0 when there is none.
std::size_t SequenceLength(std::string_view text, std::size_t i, char32_t& code) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = b(0);
    std::size_t n = 0;
    // 0xC0 and 0xC1 could only start overlong forms, so two-byte leads begin at 0xC2. For C3 A4
    // the lead leaves 3, and 3 << 6 | 0x24 gives U+00E4.
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, since b reads without a bounds check.
    if (i + n > text.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (b(k) & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    static constexpr std::array<char32_t, 5> least = {0, 0, 0x80, 0x800, 0x10000};
    // The sequence length indexes the least code it may carry: E0 80 80 decodes to 0, below 0x800,
    // and is refused.
    if (code < least[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return n;
}

} // namespace

std::string EscapeReportText(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size();) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F)
                AppendHex(out, byte);
            else
                out += static_cast<char>(byte);
            ++i;
            continue;
        }
        char32_t code = 0;
        const std::size_t n = SequenceLength(line, i, code);
        // Only the one byte is escaped and decoding resumes right after it, so C3 followed by "A"
        // becomes "\xC3A" and the "A" survives.
        if (n == 0) {
            AppendHex(out, byte);
            ++i;
        } else if ((code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029) {
            // Controls of the upper half and the Unicode line breaks, written by their numbers.
            static constexpr char digits[] = "0123456789ABCDEF";
            out += "\\u";
            // Four digits are enough, as no code that gets here exceeds 0x2029.
            for (int shift = 12; shift >= 0; shift -= 4)
                out += digits[(code >> shift) & 15];
            i += n;
        } else {
            out.append(line.substr(i, n));
            i += n;
        }
    }
    return out;
}

ReportStore::~ReportStore() {
    if (spool_)
        std::fclose(spool_);
}

void ReportStore::add(std::string_view line) {
    last_ = EscapeReportText(line);
    // One line that does not fit settles the encoding for the whole report, so the test is skipped
    // from then on until clear.
    if (plainFits_ && !platform::FitsPlainText(last_))
        plainFits_ = false;
    memory_ += last_;
    memory_ += "\r\n";
    ++count_;
    // Tested after the line and its ending are appended, so a spill moves whole lines only.
    if (memory_.size() > MemoryLimit)
        spill();
}

void ReportStore::spill() {
    if (spoolFailed_)
        return;
    if (!spool_)
        spool_ = std::tmpfile(); // unnamed: it goes with the process, however that ends
    if (!spool_ || std::fwrite(memory_.data(), 1, memory_.size(), spool_) != memory_.size()) {
        spoolFailed_ = true; // no room for the spool: the lines stay in memory
        if (spool_)
            std::fclose(spool_);
        spool_ = nullptr;
        return;
    }
    memory_.clear();
}

void ReportStore::clear() {
    if (spool_)
        std::fclose(spool_);
    spool_ = nullptr;
    spoolFailed_ = false;
    plainFits_ = true;
    memory_.clear();
    memory_.shrink_to_fit();
    last_.clear();
    count_ = 0;
}

bool ReportStore::forEachPiece(const std::function<bool(std::string_view)>& out) const {
    if (spool_) {
        // C requires a flush or a seek between writing and reading the same stream.
        if (std::fflush(spool_) != 0 || std::fseek(spool_, 0, SEEK_SET) != 0)
            return false;
        std::string buffer(64 * 1024, '\0');
        bool ok = true;
        for (std::size_t n; ok && (n = std::fread(buffer.data(), 1, buffer.size(), spool_)) > 0;)
            ok = out(std::string_view(buffer.data(), n));
        const bool readError = std::ferror(spool_) != 0;
        std::fseek(spool_, 0, SEEK_END); // further lines go after the read ones
        // A stop asked for by out still counts as success; false is kept for a spool that could
        // not be read.
        if (!ok)
            return true;
        if (readError)
            return false;
    }
    out(memory_);
    return true;
}

bool ReportStore::forEachFilePiece(const std::function<bool(std::string_view)>& out) const {
    if (!plainFits_)
        return out(platform::Utf8Mark) ? forEachPiece(out) : true;
    // Converted whole lines at a time: a piece may end inside a character.
    std::string pending;
    bool more = true;
    const auto convert = [&](std::string_view text) {
        const auto plain = platform::ToPlainText(text);
        return out(plain ? std::string_view(*plain) : text);
    };
    const bool read = forEachPiece([&](std::string_view piece) {
        pending.append(piece);
        // Line feeds inside a line were escaped by add, so each one here ends a line. From
        // "ab\r\ncd" the first four bytes are converted and "cd" waits for the next piece.
        const std::size_t end = pending.rfind('\n');
        if (end == std::string::npos)
            return true;
        more = convert(std::string_view(pending).substr(0, end + 1));
        pending.erase(0, end + 1);
        return more;
    });
    if (read && more && !pending.empty())
        convert(pending);
    return read;
}

std::vector<std::string> ReportStore::lines() const {
    std::string text;
    forEachPiece([&](std::string_view piece) {
        text.append(piece);
        return true;
    });
    std::vector<std::string> out;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = text.find("\r\n", pos);
        // Without a further line ending, end is npos and the oversized count makes substr take the
        // rest.
        out.push_back(text.substr(pos, end - pos));
        pos = end == std::string::npos ? text.size() : end + 2;
    }
    return out;
}

} // namespace trelvani::engine
