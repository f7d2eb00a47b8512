// trelvani-smb: one connection of the share route to an SMB server, in a process of its own, so that
// its libsmbclient, whose state is the process's, runs beside the route's other connections instead of
// taking turns with them. Started by the route (SmbWorker.cpp) with a socket as standard input; it
// reads the login from there once, then one request after the other (SmbWire.h), and ends when the
// socket closes or carries anything it does not expect.
#include "platform/posix/SmbContextCalls.h"
#include "platform/posix/SmbWire.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace trelvani::platform::posix;

namespace {

constexpr int Socket = 0;

// False at the end of the stream or on an error.
bool ReadFully(char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = read(Socket, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteFully(const wire::Frame& frame) {
    const char* data = frame.data();
    std::size_t size = frame.size();
    while (size > 0) {
        const ssize_t n = send(Socket, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The next body into buffer; false at the end or when its length is out of bounds.
bool NextBody(std::vector<char>& buffer, std::string_view& body) {
    char length[wire::LengthBytes];
    if (!ReadFully(length, sizeof length))
        return false;
    const auto size = wire::BodyLength(length);
    if (!size)
        return false;
    buffer.resize(*size);
    if (!ReadFully(buffer.data(), *size))
        return false;
    body = std::string_view(buffer.data(), *size);
    return true;
}

class Worker {
public:
    // The login's reply is sent; false when there is no context to work with.
    bool start(std::vector<char>& buffer) {
        std::string_view body;
        if (!NextBody(buffer, body))
            return false;
        const auto hello = wire::ParseHello(body);
        if (hello) {
            address_ = hello->address;
            credentials_.domain = hello->domain;
            credentials_.user = hello->user;
            credentials_.password.assign(hello->password);
        }
        // The message held the password.
        explicit_bzero(buffer.data(), buffer.size());
        if (!hello)
            return false;
        int error = 0;
        calls_ = SmbContextCalls::Make(credentials_, std::chrono::milliseconds(hello->timeoutMs), error);
        wire::Reply reply;
        reply.error = calls_ ? 0 : error;
        return WriteFully(wire::EncodeReply(wire::Op::Hello, reply)) && calls_;
    }

    // Until the socket closes or carries something else than a request.
    void serve(std::vector<char>& buffer) {
        std::vector<char> data(wire::MaxData);
        std::string_view body;
        while (NextBody(buffer, body)) {
            const auto request = wire::ParseRequest(body);
            if (!request || !below(request->url) || !below(request->to))
                return;
            const wire::Reply reply = answer(*request, data);
            if (!WriteFully(wire::EncodeReply(request->op, reply)))
                return;
        }
    }

private:
    // An address of a request names something of the share the login was for.
    bool below(std::string_view url) const {
        return url.empty() ||
               (url.starts_with(address_) && (url.size() == address_.size() || url[address_.size()] == '/'));
    }

    wire::Reply answer(const wire::Request& r, std::vector<char>& data) {
        wire::Reply reply;
        const std::string url(r.url);
        switch (r.op) {
        case wire::Op::Open:
            reply.error = calls_->open(url, r.flags, r.mode, reply.handle);
            break;
        case wire::Op::Write:
            reply.error = calls_->write(r.handle, r.data.data(), r.data.size(), r.offset);
            break;
        case wire::Op::Read: {
            std::size_t got = 0;
            reply.error = calls_->read(r.handle, data.data(), r.size, r.offset, got);
            reply.data = std::string_view(data.data(), got);
            break;
        }
        case wire::Op::Truncate:
            reply.error = calls_->truncate(r.handle, r.offset);
            break;
        case wire::Op::FileState:
            reply.error = calls_->fileState(r.handle, reply.state);
            break;
        case wire::Op::Close:
            reply.error = calls_->close(r.handle);
            break;
        case wire::Op::State:
            reply.error = calls_->state(url, reply.state);
            break;
        case wire::Op::SetTimes:
            reply.error = calls_->setTimes(url, r.accessed, r.modified);
            break;
        case wire::Op::Remove:
            reply.error = calls_->remove(url);
            break;
        case wire::Op::Rename:
            reply.error = calls_->rename(url, std::string(r.to));
            break;
        case wire::Op::List:
            reply.error = calls_->list(url);
            break;
        case wire::Op::Hello:
            reply.error = EINVAL;
            break;
        }
        if (reply.error < 0 || reply.error > wire::MaxError)
            reply.error = EIO;
        return reply;
    }

    std::string address_;
    // Outlives the context, which answers the server with it; the password is wiped when it goes.
    SmbCredentials credentials_;
    std::unique_ptr<SmbContextCalls> calls_;
};

} // namespace

int main(int argc, char**) {
    // A route that went away is an error on the next send, not the end of this process mid-call.
    std::signal(SIGPIPE, SIG_IGN);
    // Nothing of the starting program but the socket and the standard files.
    close_range(3, ~0U, 0);
    struct stat st {};
    if (argc != 1 || fstat(Socket, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        std::fputs("trelvani-smb: a part of Trelvani, started by its programs\n", stderr);
        return 2;
    }
    std::vector<char> buffer;
    buffer.reserve(wire::MaxBody);
    Worker worker;
    if (!worker.start(buffer))
        return 1;
    worker.serve(buffer);
    return 0;
}
