// libFuzzer target: the readers of the messages between the share route and its worker processes. The
// first byte says which reader gets the rest (and, for a reply, of which call). What a reader accepts
// is within its bounds and encodes back to the very bytes it was read from.
#include "platform/posix/SmbWire.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

using namespace trelvani::platform::posix;

namespace {

void Expect(bool condition) {
    if (!condition)
        std::abort();
}

// The frame holds the body after its length, and its length reads back.
void SameBody(const wire::Frame& frame, std::string_view body) {
    Expect(frame.size() == wire::LengthBytes + body.size());
    Expect(std::memcmp(frame.data() + wire::LengthBytes, body.data(), body.size()) == 0);
    char length[wire::LengthBytes];
    std::memcpy(length, frame.data(), sizeof length);
    const auto read = wire::BodyLength(length);
    Expect(body.empty() || body.size() > wire::MaxBody ? !read : read && *read == body.size());
}

bool Url(std::string_view url) {
    return url.starts_with("smb://") && url.size() <= wire::MaxText &&
           url.find('\0') == std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const unsigned selector = data[0];
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (selector % 3) {
    case 0:
        if (const auto hello = wire::ParseHello(body)) {
            Expect(Url(hello->address) && hello->timeoutMs >= 1000 && hello->timeoutMs <= 600000);
            Expect(hello->password.find('\0') == std::string_view::npos);
            SameBody(wire::EncodeHello(*hello), body);
        }
        break;
    case 1:
        if (const auto request = wire::ParseRequest(body)) {
            const wire::Request& r = *request;
            Expect(r.op != wire::Op::Hello && r.offset >= 0 && r.data.size() <= wire::MaxData &&
                   r.size <= wire::MaxData);
            Expect(r.url.empty() || Url(r.url));
            Expect(r.to.empty() || Url(r.to));
            Expect(r.accessed.nanoseconds < 1000000000 && r.modified.nanoseconds < 1000000000);
            SameBody(wire::EncodeRequest(r), body);
            Expect(wire::ParseRequest(body) == request);
        }
        break;
    default: {
        const auto op = static_cast<wire::Op>(1 + selector / 3 % 12);
        const std::size_t readSize = size * (selector & 1);
        if (const auto reply = wire::ParseReply(op, body, readSize)) {
            Expect(reply->error >= 0 && reply->error <= wire::MaxError);
            Expect(reply->data.size() <= readSize && reply->state.size >= 0);
            Expect(reply->error == 0 || (reply->data.empty() && reply->handle == 0));
            SameBody(wire::EncodeReply(op, *reply), body);
        }
        break;
    }
    }
    return 0;
}
