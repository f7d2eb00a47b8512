#pragma once
// Private to platform/posix/: the messages between the share route and its worker processes
// (SmbWorker.h, trelvani-smb). Each message is a frame: its length (4 bytes), then its body. Numbers
// are in the machine's own byte order, both ends being one machine. The worker reads nothing but
// these and checks every length and value before it acts; the route checks each reply the same way.
//
// Request: the operation (1 byte), then its fields; a reply: the errno value of the call (0: done),
// then, when it was done, what the call gives. Texts are a length (4 bytes) and their bytes.

#include "platform/posix/SmbCalls.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace trelvani::platform::posix::wire {

enum class Op : std::uint8_t {
    Hello = 1, // the login, once, first
    Open,
    Write,
    Read,
    Truncate,
    FileState,
    Close,
    State,
    SetTimes,
    Remove,
    Rename,
    List,
};

constexpr std::size_t LengthBytes = 4;
// The bytes of one write or read; larger ones go in pieces.
constexpr std::size_t MaxData = 1 << 20;
// An address or a field of the login.
constexpr std::size_t MaxText = 32 * 1024;
// The largest body either side sends.
constexpr std::size_t MaxBody = MaxData + 2 * MaxText + 64;
// The largest errno value a reply may carry.
constexpr int MaxError = 4095;

// A request; texts and data point into the message it was read from, or into the caller's strings.
struct Request {
    Op op{};
    SmbHandle handle = 0;
    std::int64_t offset = 0; // Write, Read; Truncate: the new size
    std::uint32_t size = 0;  // Read
    std::int32_t flags = 0;  // Open
    std::uint32_t mode = 0;  // Open
    std::string_view url;    // Open, State, SetTimes, Remove, Rename (from), List
    std::string_view to;     // Rename
    std::string_view data;   // Write
    SmbTime accessed;        // SetTimes
    SmbTime modified;        // SetTimes

    bool operator==(const Request&) const = default;
};

struct Hello {
    std::uint32_t timeoutMs = 0;
    std::string_view address; // every address of a request lies below it
    std::string_view domain;
    std::string_view user;
    std::string_view password;

    bool operator==(const Hello&) const = default;
};

struct Reply {
    int error = 0;
    SmbHandle handle = 0;  // Open
    SmbState state;        // FileState, State
    std::string_view data; // Read

    bool operator==(const Reply&) const = default;
};

// A frame, built whole before it is sent. Wiped when it goes: one of them carries the password.
class Frame {
public:
    Frame() = default;
    Frame(Frame&&) = default;
    Frame& operator=(Frame&&) = delete;
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    ~Frame();

    const char* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }

private:
    friend class FrameWriter;
    std::vector<char> bytes_;
};

Frame EncodeHello(const Hello& hello);
Frame EncodeRequest(const Request& request);
Frame EncodeReply(Op op, const Reply& reply);

// The length at the start of a frame; nothing when it is out of bounds.
std::optional<std::size_t> BodyLength(const char (&length)[LengthBytes]);

// A body as read from the other side (without its length); nothing when anything in it is out of
// bounds, unknown or left over.
std::optional<Hello> ParseHello(std::string_view body);
std::optional<Request> ParseRequest(std::string_view body);
// readSize: what the Read asked for, the most its data may hold.
std::optional<Reply> ParseReply(Op op, std::string_view body, std::size_t readSize);

} // namespace trelvani::platform::posix::wire
