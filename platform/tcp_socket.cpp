#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <limits>

#include "platform/sigpipe_block.h"

namespace tarnbrook {
namespace {

// sendfile moves at most this much per call, and a file part takes one call
// per writable event: one busy download cannot hold the loop for long, and
// the socket is topped up as the reader drains it rather than filled to the
// brim and left to empty (a third more throughput for one fast download on
// loopback than 1 MiB calls until the socket is full).
constexpr std::uint64_t kSendfileStep = 256 * 1024;

Result<UniqueFd> BindAndListen(int family, std::uint16_t port) {
    UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return LastError("socket");
    const int on = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int rc;
    if (family == AF_INET6) {
        const int off = 0;  // also accept IPv4, as mapped addresses
        ::setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_addr = in6addr_any;
        addr.sin6_port = htons(port);
        rc = ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } else {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(port);
        rc = ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    if (rc != 0) return LastError("bind");
    if (::listen(fd.Get(), SOMAXCONN) != 0) return LastError("listen");
    return fd;
}

std::string AddressText(const sockaddr_storage& addr) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (addr.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(addr);
        ::inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size());
    } else if (addr.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(addr);
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            ::inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text.data(), text.size());
        } else {
            ::inet_ntop(AF_INET6, &v6.sin6_addr, text.data(), text.size());
        }
    }
    return text.data();
}

}  // namespace

Result<UniqueFd> ListenOnPort(std::uint16_t port) {
    auto fd = BindAndListen(AF_INET6, port);
    if (fd) return fd;
    // No IPv6 on this machine: IPv4 alone.
    const int error = fd.Error().code;
    if (error == EAFNOSUPPORT || error == EADDRNOTAVAIL) return BindAndListen(AF_INET, port);
    return fd;
}

Result<void> ProbeTcpPort(std::uint16_t port) {
    auto fd = ListenOnPort(port);
    if (!fd) return fd.Error();
    return {};
}

std::string LocalAuthorityOf(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
    const std::string host = AddressText(addr);
    if (host.empty()) return {};
    std::uint16_t port = 0;
    if (addr.ss_family == AF_INET) {
        port = ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
    } else if (addr.ss_family == AF_INET6) {
        port = ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
    }
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

Result<AcceptedSocket> AcceptPending(int listenFd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int fd =
        ::accept4(listenFd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return LastError("accept4");
    return AcceptedSocket{UniqueFd(fd), AddressText(addr)};
}

void AnswerAndClose(UniqueFd connection, std::string_view answer) {
    // What the visitor already sent is read first: closing a socket with
    // unread bytes resets it, and the answer could be lost.
    std::array<char, 16384> request;
    while (::recv(connection.Get(), request.data(), request.size(), MSG_DONTWAIT) > 0) {
    }
    if (::send(connection.Get(), answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
        ::shutdown(connection.Get(), SHUT_WR);
    }
}

TcpListener::TcpListener(EventLoop& loop, UniqueFd fd, std::function<void()> onConnectionRequest)
    : loop_(loop), fd_(std::move(fd)) {
    watch_ = loop_.Watch(fd_.Get(), EPOLLIN,
                         [this, cb = std::move(onConnectionRequest)](std::uint32_t events) {
                             if (events & (EPOLLERR | EPOLLHUP)) {
                                 // Left for the owner's watchdog to listen anew.
                                 failed_ = true;
                                 loop_.Modify(watch_, 0);
                                 return;
                             }
                             cb();
                         });
}

TcpListener::~TcpListener() {
    loop_.Unwatch(watch_);
}

void TcpListener::Pause() {
    loop_.Modify(watch_, 0);
}

void TcpListener::Resume() {
    loop_.Modify(watch_, EPOLLIN);
}

TcpConnection::TcpConnection(EventLoop& loop, UniqueFd fd, Events events, Watching watching)
    : loop_(loop), fd_(std::move(fd)), events_(std::move(events)) {
    if (watching == Watching::FromStart) WatchIfNeeded();
}

void TcpConnection::WatchIfNeeded() {
    if (completionsOnTheirWay_ == 0) Watch();
}

void TcpConnection::Watch() {
    if (watch_ != 0 || Closed()) return;
    watch_ = loop_.Watch(fd_.Get(), Interest(), [this](std::uint32_t ev) { OnEvents(ev); });
}

TcpConnection::~TcpConnection() {
    Close();
}

void TcpConnection::Close() {
    if (!fd_.Valid()) return;
    *alive_ = false;
    if (watch_ != 0) loop_.Unwatch(watch_);
    watch_ = 0;
    fd_.Reset();
    queue_.clear();
}

void TcpConnection::Send(std::string head, std::shared_ptr<const std::string> body) {
    Pending item;
    item.bytes = std::move(head);
    item.body = std::move(body);
    Enqueue(std::move(item));
}

void TcpConnection::SendFile(std::shared_ptr<const UniqueFd> file, off_t offset,
                             std::uint64_t length, std::string head) {
    Pending item;
    item.bytes = std::move(head);
    item.file = std::move(file);
    item.fileOffset = offset;
    item.fileRemaining = length;
    if (length == 0) item.file.reset();
    Enqueue(std::move(item));
}

void TcpConnection::Enqueue(Pending item) {
    if (Closed()) return;
    queue_.push_back(std::move(item));
    if (queue_.size() > 1) return;  // behind an earlier send
    const auto done = Flush();
    if (!done) return;
    if (*done > 0) {
        // Completion is an event of its own, never part of the Send call.
        completionsOnTheirWay_ += *done;
        loop_.Defer([alive = alive_, this, n = *done] {
            if (!*alive) return;
            completionsOnTheirWay_ -= n;
            for (int i = 0; i < n && *alive; ++i) events_.SendComplete();
            // Still open after its completions: from now on the loop watches it.
            if (*alive) WatchIfNeeded();
        });
    }
    UpdateInterest();
}

void TcpConnection::SendWithoutDelay() {
    if (noDelay_ || Closed()) return;
    noDelay_ = true;
    const int on = 1;
    // A failure leaves the answers correct, only slower.
    (void)::setsockopt(fd_.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool TcpConnection::ReportProgress(std::uint64_t bytes) {
    if (events_.SendProgress) events_.SendProgress(bytes);
    return !Closed();  // the handler may have closed the connection
}

std::optional<int> TcpConnection::Flush() {
    int completed = 0;
    while (!queue_.empty()) {
        Pending& item = queue_.front();
        Progress progress = FlushMemory(item);
        if (progress == Progress::Done) progress = FlushFile(item);
        if (progress == Progress::Failed) return std::nullopt;
        if (progress == Progress::Blocked) return completed;
        queue_.pop_front();  // ends a finished file send's hold on its file
        ++completed;
    }
    return completed;
}

TcpConnection::Progress TcpConnection::FlushMemory(Pending& item) {
    const std::size_t bodySize = item.body ? item.body->size() : 0;
    const std::size_t total = item.bytes.size() + bodySize;
    while (item.written < total) {
        // Head and body in one call, so a small answer is one segment.
        iovec parts[2];
        int count = 0;
        if (item.written < item.bytes.size()) {
            parts[count++] = {item.bytes.data() + item.written, item.bytes.size() - item.written};
        }
        const std::size_t bodyDone =
            item.written > item.bytes.size() ? item.written - item.bytes.size() : 0;
        if (bodyDone < bodySize) {
            parts[count++] = {const_cast<char*>(item.body->data()) + bodyDone, bodySize - bodyDone};
        }
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<std::size_t>(count);
        // A file part behind these bytes: the kernel holds them for it, so a
        // header and a short file leave in one segment.
        const int more = item.file && item.fileRemaining > 0 ? MSG_MORE : 0;
        const ssize_t n = ::sendmsg(fd_.Get(), &message, MSG_NOSIGNAL | more);
        if (n > 0) {
            item.written += static_cast<std::size_t>(n);
            if (!ReportProgress(static_cast<std::uint64_t>(n))) return Progress::Failed;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::Blocked;
        Fail(n < 0 ? errno : EPIPE);
        return Progress::Failed;
    }
    return Progress::Done;
}

TcpConnection::Progress TcpConnection::FlushFile(Pending& item) {
    for (bool first = true; item.fileRemaining > 0; first = false) {
        // One step now; the next when the socket says it has room.
        if (!first) return Progress::Blocked;
        const auto step = std::min(item.fileRemaining, kSendfileStep);
        ssize_t n;
        int sendError;
        {
            SigpipeBlock noSigpipe;
            n = ::sendfile(fd_.Get(), item.file->Get(), &item.fileOffset, step);
            sendError = errno;
        }
        errno = sendError;
        if (n > 0) {
            item.fileRemaining -= static_cast<std::uint64_t>(n);
            if (!ReportProgress(static_cast<std::uint64_t>(n))) return Progress::Failed;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::Blocked;
        // The file ended early (shrunk) or could not be read, or the peer went
        // away: the transfer cannot go on.
        Fail(n == 0 ? EIO : errno);
        return Progress::Failed;
    }
    return Progress::Done;
}

void TcpConnection::UpdateInterest() {
    if (Closed()) return;
    const bool want = !queue_.empty();
    if (want == wantWrite_) return;
    wantWrite_ = want;
    if (watch_ == 0) {
        // Output waits for room: the loop must say when there is some.
        if (want) Watch();
        return;
    }
    // Write interest only while output waits, so an idle socket never wakes us.
    loop_.Modify(watch_, Interest());
}

void TcpConnection::Fail(int error) {
    auto alive = alive_;
    if (events_.Error) events_.Error(error);
    if (!*alive) return;
    Close();
    if (events_.Close) events_.Close();
}

void TcpConnection::OnEvents(std::uint32_t ev) {
    auto alive = alive_;
    if (ev & EPOLLERR) {
        int error = 0;
        socklen_t len = sizeof error;
        ::getsockopt(fd_.Get(), SOL_SOCKET, SO_ERROR, &error, &len);
        Fail(error ? error : EIO);
        return;
    }
    if ((ev & EPOLLOUT) && !queue_.empty()) {
        const auto done = Flush();
        if (!done) return;
        for (int i = 0; i < *done && *alive; ++i) events_.SendComplete();
        if (!*alive) return;
        UpdateInterest();
    }
    if (ev & EPOLLHUP && inputEnded_) {
        // Both directions are gone: nothing sent from now on can arrive.
        Fail(EPIPE);
        return;
    }
    if (inputPaused_) {
        // Both directions gone while reading waits: nothing more can come.
        if (ev & EPOLLHUP) Fail(EPIPE);
        return;
    }
    if (ev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP)) ReadNow();
}

std::uint32_t TcpConnection::Interest() const {
    // After the peer's end of input only writing is left to wait for.
    const std::uint32_t reading = inputEnded_ || inputPaused_ ? 0u : (EPOLLIN | EPOLLRDHUP);
    return reading | (wantWrite_ ? EPOLLOUT : 0u);
}

void TcpConnection::PauseInput() {
    if (Closed() || inputPaused_) return;
    inputPaused_ = true;
    if (watch_ != 0) loop_.Modify(watch_, Interest());
}

void TcpConnection::ResumeInput() {
    if (Closed() || !inputPaused_) return;
    inputPaused_ = false;
    // Bytes that waited are reported once the loop sees them.
    if (watch_ != 0) {
        loop_.Modify(watch_, Interest());
    } else {
        Watch();
    }
}

void TcpConnection::SetReadThreshold(std::size_t bytes) {
    bytes = std::clamp<std::size_t>(bytes, 1, std::numeric_limits<int>::max());
    if (Closed() || bytes == readThreshold_) return;
    // The socket's low-water mark: the loop hears of input only once that
    // much is waiting, and the system grows the buffer to hold it.
    const int mark = static_cast<int>(bytes);
    if (::setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark) == 0)
        readThreshold_ = bytes;
}

void TcpConnection::ReadNow() {
    if (Closed() || inputPaused_) return;
    // Large enough that a request's body comes in few reads.
    std::array<char, 65536> buffer;
    std::span<char> into(buffer);
    if (events_.ArrivalRoom) {
        const std::span<char> room = events_.ArrivalRoom();
        if (!room.empty()) into = room;
    }
    const ssize_t n = ::recv(fd_.Get(), into.data(), into.size(), 0);
    if (n > 0) {
        auto alive = alive_;
        if (events_.DataArrival)
            events_.DataArrival(std::string_view(into.data(), static_cast<std::size_t>(n)));
        if (*alive) WatchIfNeeded();
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        WatchIfNeeded();
        return;
    }
    if (n < 0) {
        Fail(errno);
        return;
    }
    if (events_.InputEnded) {
        // The peer has finished sending; whoever reads decides what that means.
        if (inputEnded_) return;
        inputEnded_ = true;
        if (watch_ != 0) loop_.Modify(watch_, Interest());
        events_.InputEnded();
        return;
    }
    // The peer closed its side: the connection is over.
    Close();
    if (events_.Close) events_.Close();
}

}  // namespace tarnbrook
