#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvani::engine {

// A report line as it goes into the file: control characters, lone or broken UTF-8 bytes and the
// Unicode line separators are written visibly ("\x0A", "\u2028"), so that no file name can start a
// line of its own or hide part of one.
std::string EscapeReportText(std::string_view line);

// The report's lines, in order, escaped as they go into the file. A run of hundreds of thousands of
// files would keep hundreds of megabytes of lines: beyond a megabyte the older lines go to an
// unnamed temporary file, so memory stays flat however long the report grows.
class ReportStore {
public:
    ReportStore() = default;
    ~ReportStore();
    ReportStore(const ReportStore&) = delete;
    ReportStore& operator=(const ReportStore&) = delete;

    void add(std::string_view line);
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    void clear();
    // Every line, read back (for tests and small reports).
    std::vector<std::string> lines() const;
    const std::string& back() const { return last_; }
    // Hands the report's bytes, every line ending with CR LF, to out in pieces; stops when out answers
    // false. False when the spooled part could not be read back.
    bool forEachPiece(const std::function<bool(std::string_view)>& out) const;
    // The same for the report file: in the system's plain text encoding when every line fits (the
    // ANSI code page on Windows), else UTF-8 after its mark, so that no name is lost.
    bool forEachFilePiece(const std::function<bool(std::string_view)>& out) const;

private:
    static constexpr std::size_t MemoryLimit = 1 << 20;
    void spill();

    std::string memory_; // the newest lines
    std::FILE* spool_ = nullptr;
    bool spoolFailed_ = false;
    bool plainFits_ = true;
    std::size_t count_ = 0;
    std::string last_;
};

} // namespace trelvani::engine
