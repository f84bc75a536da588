#include "server/tls/opening_stream.h"

#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>
#include <utility>

#include "platform/tcp_socket.h"
#include "platform/tls_connection.h"

namespace tarnbrook {

OpeningStream::OpeningStream(EventLoop& loop, UniqueFd fd, SSL_CTX& context,
                             ByteStreamEvents events, Chosen chosen)
    : loop_(loop),
      fd_(std::move(fd)),
      context_(&context),
      events_(std::move(events)),
      chosen_(std::move(chosen)) {
    // Held for as long as a handshake may still begin on it.
    SSL_CTX_up_ref(&context);
}

OpeningStream::~OpeningStream() {
    *alive_ = false;
    StopWatching();
}

void OpeningStream::StopWatching() {
    if (watch_ == 0) return;
    loop_.Unwatch(watch_);
    watch_ = 0;
}

void OpeningStream::Peek() {
    if (closed_ || inner_ || paused_) return;
    char first = 0;
    const ssize_t n = ::recv(fd_.Get(), &first, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        Become(ClassifyOpening(std::string_view(&first, 1)));
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (watch_ == 0) {
            watch_ =
                loop_.Watch(fd_.Get(), EPOLLIN | EPOLLRDHUP, [this](std::uint32_t) { Peek(); });
        }
        return;
    }
    // The peer left before it said anything, or the socket failed.
    const int error = n < 0 ? errno : 0;
    auto alive = alive_;
    Close();
    if (error != 0 && events_.Error) events_.Error(error);
    if (*alive && events_.Close) events_.Close();
}

void OpeningStream::Become(Opening opening) {
    StopWatching();
    // Only a plain answer (the redirect) needs to name this server.
    const std::string local =
        opening == Opening::TlsHandshake ? std::string() : LocalAuthorityOf(fd_.Get());
    if (opening == Opening::TlsHandshake) {
        inner_ = std::make_unique<TlsConnection>(loop_, std::move(fd_), *context_, events_);
    } else {
        opening = Opening::PlainHttp;
        inner_ = std::make_unique<TcpConnection>(loop_, std::move(fd_), events_);
    }
    context_.reset();
    if (noDelay_) inner_->SendWithoutDelay();
    if (threshold_ > 1) inner_->SetReadThreshold(threshold_);
    auto alive = alive_;
    // The choice is told before anything that was said is read.
    if (chosen_) chosen_(opening, local);
    if (!*alive || closed_) return;
    inner_->ReadNow();
}

void OpeningStream::Send(std::string head, std::shared_ptr<const std::string> body) {
    if (closed_) return;
    if (!inner_) Become(Opening::PlainHttp);
    if (inner_ && !closed_) inner_->Send(std::move(head), std::move(body));
}

void OpeningStream::SendFile(std::shared_ptr<const UniqueFd> file, off_t offset,
                             std::uint64_t length, std::string head) {
    if (closed_) return;
    if (!inner_) Become(Opening::PlainHttp);
    if (inner_ && !closed_) inner_->SendFile(std::move(file), offset, length, std::move(head));
}

void OpeningStream::ReadNow() {
    if (inner_) {
        inner_->ReadNow();
        return;
    }
    Peek();
}

void OpeningStream::PauseInput() {
    paused_ = true;
    if (inner_) inner_->PauseInput();
}

void OpeningStream::ResumeInput() {
    paused_ = false;
    if (inner_) {
        inner_->ResumeInput();
        return;
    }
    Peek();
}

void OpeningStream::SetReadThreshold(std::size_t bytes) {
    threshold_ = bytes;
    if (inner_) inner_->SetReadThreshold(bytes);
}

void OpeningStream::SendWithoutDelay() {
    noDelay_ = true;
    if (inner_) inner_->SendWithoutDelay();
}

void OpeningStream::Close() {
    if (closed_) return;
    closed_ = true;
    if (inner_) {
        inner_->Close();
        return;
    }
    StopWatching();
    fd_.Reset();
}

}  // namespace tarnbrook
