/*
 * Turns logins, requests and replies into frames and reads them back, for both ends of the socket.
 * The encoders work out the room a message needs, append its fields in a fixed order and fill in
 * the length last. The parsers take the same fields in the same order through a reader that
 * remembers its first failure, and accept a body only when it is used up exactly. Parsed texts and
 * data are views into that body, so its bytes must outlive the result. A change to the order of
 * fields on one side needs the same change on the other.
 */
#include "platform/posix/SmbWire.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string.h>

namespace trelvani::platform::posix::wire {

// Appends fields to a frame and puts its length in front at the end. Reserves the whole frame first,
// so that no copy of the bytes is left behind in a buffer that grew.
class FrameWriter {
public:
    // bodySize must be no less than what is appended later: a vector that has to grow frees its
    // old block without wiping it. The first four bytes stay zero until done().
    explicit FrameWriter(std::size_t bodySize) {
        frame_.bytes_.reserve(LengthBytes + bodySize);
        frame_.bytes_.resize(LengthBytes);
    }
    // The type of the argument fixes the width on the wire, so a field must have the same type
    // here and in the parser. An Op takes one byte, a std::uint32_t four.
    template <typename Number> FrameWriter& number(Number value) {
        const auto at = frame_.bytes_.size();
        frame_.bytes_.resize(at + sizeof value);
        std::memcpy(frame_.bytes_.data() + at, &value, sizeof value);
        return *this;
    }
    FrameWriter& text(std::string_view text) {
        number(static_cast<std::uint32_t>(text.size()));
        return bytes(text);
    }
    // Writes no length, so this can only be the last field of a body; Reader::rest takes it back.
    FrameWriter& bytes(std::string_view bytes) {
        frame_.bytes_.insert(frame_.bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Frame done() {
        const auto body = static_cast<std::uint32_t>(frame_.bytes_.size() - LengthBytes);
        std::memcpy(frame_.bytes_.data(), &body, LengthBytes);
        return std::move(frame_);
    }

private:
    Frame frame_;
};

namespace {

constexpr std::int32_t NewFile = O_RDWR | O_CREAT | O_EXCL;
constexpr std::uint32_t MaxNanoseconds = 999'999'999;

// Takes fields from a body; once one does not fit, every later one fails too.
class Reader {
public:
    explicit Reader(std::string_view body)
        : body_(body) {}

    template <typename Number> bool number(Number& value) {
        // at_ moves only after a check like this one, so it stays within the body and the
        // subtraction cannot wrap.
        if (!ok_ || body_.size() - at_ < sizeof value)
            return ok_ = false;
        std::memcpy(&value, body_.data() + at_, sizeof value);
        at_ += sizeof value;
        return true;
    }
    // A text of at most max bytes, without a NUL byte (the library takes C strings).
    bool text(std::string_view& text, std::size_t max) {
        std::uint32_t size = 0;
        // Compares with what is left instead of adding size to at_, so that a huge length cannot
        // overflow. The text stays a view into the body.
        if (!number(size) || size > max || body_.size() - at_ < size)
            return ok_ = false;
        text = body_.substr(at_, size);
        at_ += size;
        return ok_ = text.find('\0') == std::string_view::npos;
    }
    bool url(std::string_view& url) { return text(url, MaxText) && (ok_ = url.starts_with("smb://")); }
    bool time(SmbTime& time) {
        return number(time.seconds) && number(time.nanoseconds) && (ok_ = time.nanoseconds <= MaxNanoseconds);
    }
    // The rest of the body, at most max bytes.
    bool rest(std::string_view& data, std::size_t max) {
        // Too many bytes are a failure, not cut off at max. Nothing left is fine and gives empty
        // data.
        if (!ok_ || body_.size() - at_ > max)
            return ok_ = false;
        data = body_.substr(at_);
        at_ = body_.size();
        return true;
    }
    // Makes a caller's own condition count like a field that did not fit: after a false one, end()
    // fails as well.
    bool check(bool condition) { return ok_ = ok_ && condition; }
    bool end() const { return ok_ && at_ == body_.size(); }

private:
    std::string_view body_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// Relies on Hello being the first operation and List the last, so 2 to 12 pass. An operation added
// after List is refused until this bound moves.
bool KnownRequest(std::uint8_t op) {
    return op > std::uint8_t(Op::Hello) && op <= std::uint8_t(Op::List);
}

// The bytes of a state in a reply: 3 * 8 + 3 * 4 + 8 = 44. Must grow with the fields EncodeReply
// writes.
std::size_t StateSize() {
    return sizeof(std::int64_t) * 3 + sizeof(std::uint32_t) * 3 + sizeof(std::uint64_t);
}

} // namespace

Frame::~Frame() {
    // A frame that was moved from holds nothing.
    if (!bytes_.empty())
        explicit_bzero(bytes_.data(), bytes_.size());
}

Frame EncodeHello(const Hello& hello) {
    // The operation, the timeout and four text lengths make 21 bytes; texts of 10, 0, 3 and 5
    // bytes bring it to 39. Counting too little here could leave the password in freed memory.
    const std::size_t size = 1 + 4 + 4 * 4 + hello.address.size() + hello.domain.size() + hello.user.size() +
                             hello.password.size();
    return FrameWriter(size)
        .number(Op::Hello)
        .number(hello.timeoutMs)
        .text(hello.address)
        .text(hello.domain)
        .text(hello.user)
        .text(hello.password)
        .done();
}

Frame EncodeRequest(const Request& r) {
    // 64 leaves room for the numbers and text lengths beside the texts themselves. Texts the
    // operation does not send are counted too, which only reserves more.
    FrameWriter out(1 + 64 + r.url.size() + r.to.size() + r.data.size());
    out.number(r.op);
    switch (r.op) {
    case Op::Open:
        out.number(r.flags).number(r.mode).text(r.url);
        break;
    case Op::Write:
        out.number(r.handle).number(r.offset).bytes(r.data);
        break;
    case Op::Read:
        out.number(r.handle).number(r.offset).number(r.size);
        break;
    case Op::Truncate:
        out.number(r.handle).number(r.offset);
        break;
    case Op::FileState:
    case Op::Close:
        out.number(r.handle);
        break;
    case Op::State:
    case Op::Remove:
    case Op::List:
        out.text(r.url);
        break;
    case Op::SetTimes:
        out.text(r.url)
            .number(r.accessed.seconds)
            .number(r.accessed.nanoseconds)
            .number(r.modified.seconds)
            .number(r.modified.nanoseconds);
        break;
    case Op::Rename:
        out.text(r.url).text(r.to);
        break;
    // Leaves a body of the operation byte alone, which neither parser accepts; a login goes
    // through EncodeHello.
    case Op::Hello:
        break;
    }
    return out.done();
}

Frame EncodeReply(Op op, const Reply& reply) {
    FrameWriter out(4 + StateSize() + reply.data.size());
    out.number(static_cast<std::int32_t>(reply.error));
    // An error is the whole body, four bytes; ParseReply refuses anything after it.
    if (reply.error)
        return out.done();
    if (op == Op::Open)
        out.number(reply.handle);
    if (op == Op::Read)
        out.bytes(reply.data);
    if (op == Op::FileState || op == Op::State) {
        // The modified time goes before the accessed one here, the other way round from a SetTimes
        // request. ParseReply reads them in this order.
        const SmbState& s = reply.state;
        out.number(s.size)
            .number(s.modified.seconds)
            .number(s.modified.nanoseconds)
            .number(s.accessed.seconds)
            .number(s.accessed.nanoseconds)
            .number(s.device)
            .number(s.mode);
    }
    return out.done();
}

std::optional<std::size_t> BodyLength(const char (&length)[LengthBytes]) {
    std::uint32_t size = 0;
    std::memcpy(&size, length, LengthBytes);
    // Even the shortest message has an operation or an error, so a length of 0 is wrong. The upper
    // bound is checked before the receiver makes room for the body.
    if (size == 0 || size > MaxBody)
        return std::nullopt;
    return size;
}

std::optional<Hello> ParseHello(std::string_view body) {
    Reader in(body);
    Hello hello;
    std::uint8_t op = 0;
    // The timeout range is the one SmbWorker::Start clamps to, 1 second to 10 minutes. Domain,
    // user and password may be empty; the address may not, as it needs its prefix.
    if (!in.number(op) || !in.check(op == std::uint8_t(Op::Hello)) || !in.number(hello.timeoutMs) ||
        !in.check(hello.timeoutMs >= 1000 && hello.timeoutMs <= 600000) || !in.url(hello.address) ||
        !in.text(hello.domain, MaxText) || !in.text(hello.user, MaxText) ||
        !in.text(hello.password, MaxText) || !in.end())
        return std::nullopt;
    return hello;
}

std::optional<Request> ParseRequest(std::string_view body) {
    Reader in(body);
    Request r;
    std::uint8_t op = 0;
    if (!in.number(op) || !in.check(KnownRequest(op)))
        return std::nullopt;
    r.op = Op(op);
    // Zero is no valid handle; ParseReply refuses it from an Open too.
    const auto handle = [&] { return in.number(r.handle) && in.check(r.handle != 0); };
    const auto offset = [&] { return in.number(r.offset) && in.check(r.offset >= 0); };
    bool read = false;
    switch (r.op) {
    case Op::Open:
        // Two ways to open pass: making a file that must not exist yet, or reading. The mode is
        // sent and checked for both.
        read = in.number(r.flags) && in.check(r.flags == NewFile || r.flags == O_RDONLY) &&
               in.number(r.mode) && in.check(r.mode <= 07777) && in.url(r.url);
        break;
    case Op::Write:
        // The end of the write must still fit a signed 64-bit offset: at 10 below the maximum, 10
        // bytes pass and 11 do not. rest() has bounded the data before, so the subtraction cannot
        // wrap.
        read = handle() && offset() && in.rest(r.data, MaxData) &&
               in.check(std::uint64_t(r.offset) <=
                        std::uint64_t(std::numeric_limits<std::int64_t>::max()) - r.data.size());
        break;
    case Op::Read:
        read = handle() && offset() && in.number(r.size) && in.check(r.size <= MaxData);
        break;
    case Op::Truncate:
        read = handle() && offset();
        break;
    case Op::FileState:
    case Op::Close:
        read = handle();
        break;
    case Op::State:
    case Op::Remove:
    case Op::List:
        read = in.url(r.url);
        break;
    case Op::SetTimes:
        read = in.url(r.url) && in.time(r.accessed) && in.time(r.modified);
        break;
    case Op::Rename:
        read = in.url(r.url) && in.url(r.to);
        break;
    // KnownRequest has refused this one already; read would stay false.
    case Op::Hello:
        break;
    }
    if (!read || !in.end())
        return std::nullopt;
    return r;
}

std::optional<Reply> ParseReply(Op op, std::string_view body, std::size_t readSize) {
    Reader in(body);
    Reply reply;
    std::int32_t error = 0;
    if (!in.number(error) || !in.check(error >= 0 && error <= MaxError))
        return std::nullopt;
    reply.error = error;
    SmbState& s = reply.state;
    // A failed call gives nothing more.
    const bool read = error || [&] {
        // Runs only when error is 0. After an error the body must end at once, which the check of
        // end() below sees to.
        switch (op) {
        case Op::Open:
            return in.number(reply.handle) && in.check(reply.handle != 0);
        case Op::Read:
            // Less than was asked for is fine, more is refused: SmbWorker::read copies this into a
            // buffer of the asked size without another check.
            return in.rest(reply.data, std::min(readSize, MaxData));
        case Op::FileState:
        case Op::State:
            return in.number(s.size) && in.check(s.size >= 0) && in.time(s.modified) && in.time(s.accessed) &&
                   in.number(s.device) && in.number(s.mode);
        default:
            return true;
        }
    }();
    if (!read)
        return std::nullopt;
    if (!in.end())
        return std::nullopt;
    return reply;
}

} // namespace trelvani::platform::posix::wire
