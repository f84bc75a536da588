#include "platform/tls_connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>

#include "platform/sigpipe_block.h"

namespace tarnbrook {
namespace {

// A file is read and encrypted this much at a time: one piece per sending
// connection, four full records.
constexpr std::size_t kPiece = 64 * 1024;
// SSL_sendfile moves at most this much per call, so one busy download cannot
// hold the loop for long.
constexpr std::size_t kSendfileStep = 1 << 20;
// Reads per turn of the loop: a peer that keeps sending cannot hold it.
constexpr int kReadsPerTurn = 16;

std::string ReasonText(unsigned long error) {
    if (const char* reason = ERR_reason_error_string(error)) return reason;
    std::array<char, 256> text{};
    ERR_error_string_n(error, text.data(), text.size());
    return text.data();
}

}  // namespace

TlsConnection::TlsConnection(EventLoop& loop, UniqueFd fd, SSL_CTX& context, Events events)
    : loop_(loop), fd_(std::move(fd)), ssl_(SSL_new(&context)), events_(std::move(events)) {
    if (!ssl_ || SSL_set_fd(ssl_.get(), fd_.Get()) != 1) {
        // Out of memory. Told from the loop, as every failure is.
        ERR_clear_error();
        ssl_.reset();
        failureText_ = "cannot set up TLS for the connection";
        loop_.Defer([alive = alive_, this] {
            if (*alive) Fail(ENOMEM);
        });
        return;
    }
    SSL_set_accept_state(ssl_.get());
    // Partial writes: SSL_write returns after each record, so progress is
    // reported as it is made. The piece a write must be repeated with stays
    // where it is, so the buffer never has to move. Released buffers: an
    // idle connection holds none of OpenSSL's read and write buffers.
    SSL_set_mode(ssl_.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_RELEASE_BUFFERS);
    // A peer that closes without close_notify has ended its input like one
    // that sends it: HTTP frames its messages itself, so a cut-short request
    // is noticed above, and many clients just close.
    SSL_set_options(ssl_.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    interest_ = Interest();
    watch_ = loop_.Watch(fd_.Get(), interest_, [this](std::uint32_t ev) { OnEvents(ev); });
}

TlsConnection::~TlsConnection() {
    Close();
}

template <typename Operation>
TlsConnection::Step TlsConnection::Attempt(Operation operation) {
    // OpenSSL's error queue belongs to the thread: what another connection
    // left there must not be taken for this call's failure.
    ERR_clear_error();
    int result;
    int systemError;
    {
        SigpipeBlock noSigpipe;
        errno = 0;
        result = operation();
        systemError = errno;
    }
    return Step{result > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_.get(), result), systemError};
}

void TlsConnection::Close() {
    if (Closed()) return;
    *alive_ = false;
    if (watch_ != 0) loop_.Unwatch(watch_);
    watch_ = 0;
    // After a clean exchange the peer is told the end is meant, so that it
    // can tell a whole answer from one cut short. One try, never a wait.
    if (ssl_ && handshakeDone_ && !failed_ && queue_.empty() && pieceWritten_ == pieceLength_) {
        (void)Attempt([this] { return SSL_shutdown(ssl_.get()); });
    }
    ERR_clear_error();
    ssl_.reset();
    fd_.Reset();
    queue_.clear();
    piece_.reset();
    pieceCapacity_ = pieceLength_ = pieceWritten_ = 0;
}

bool TlsConnection::UsesKernelTls() const {
    return ssl_ && handshakeDone_ && BIO_get_ktls_send(SSL_get_wbio(ssl_.get()));
}

std::string_view TlsConnection::ProtocolVersion() const {
    if (!ssl_ || !handshakeDone_) return {};
    return SSL_get_version(ssl_.get());
}

std::string_view TlsConnection::ApplicationProtocol() const {
    if (!ssl_ || !handshakeDone_) return {};
    const unsigned char* name = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(ssl_.get(), &name, &length);
    if (name == nullptr) return {};
    return std::string_view(reinterpret_cast<const char*>(name), length);
}

void TlsConnection::Send(std::string head, std::shared_ptr<const std::string> body) {
    Pending item;
    item.bytes = std::move(head);
    item.body = std::move(body);
    Enqueue(std::move(item));
}

void TlsConnection::SendFile(std::shared_ptr<const UniqueFd> file, off_t offset,
                             std::uint64_t length, std::string head) {
    Pending item;
    item.bytes = std::move(head);
    item.file = std::move(file);
    item.fileOffset = offset;
    item.fileRemaining = length;
    if (length == 0) item.file.reset();
    Enqueue(std::move(item));
}

void TlsConnection::SendWithoutDelay() {
    if (noDelay_ || Closed()) return;
    noDelay_ = true;
    const int on = 1;
    // A failure leaves the answers correct, only slower.
    (void)::setsockopt(fd_.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void TlsConnection::Enqueue(Pending item) {
    if (Closed()) return;
    queue_.push_back(std::move(item));
    // Before the handshake has finished, and behind an earlier send, a send
    // waits its turn.
    if (!handshakeDone_ || queue_.size() > 1) return;
    const auto done = Flush();
    if (!done) return;
    if (*done > 0) {
        // Completion is an event of its own, never part of the Send call.
        loop_.Defer([alive = alive_, this, n = *done] {
            for (int i = 0; i < n && *alive; ++i) {
                if (events_.SendComplete) events_.SendComplete();
            }
        });
    }
    UpdateInterest();
}

bool TlsConnection::ReportProgress(std::uint64_t bytes) {
    if (events_.SendProgress) events_.SendProgress(bytes);
    return !Closed();  // the handler may have closed the connection
}

std::optional<int> TlsConnection::Flush() {
    int completed = 0;
    while (!queue_.empty()) {
        const Progress progress = FlushItem(queue_.front());
        if (progress == Progress::Failed) return std::nullopt;
        if (progress == Progress::Blocked) return completed;
        queue_.pop_front();  // ends a finished file send's hold on its file
        ++completed;
    }
    // Nothing left to send: an idle connection keeps no piece.
    piece_.reset();
    pieceCapacity_ = pieceLength_ = pieceWritten_ = 0;
    return completed;
}

TlsConnection::Progress TlsConnection::FlushItem(Pending& item) {
    for (;;) {
        if (pieceWritten_ == pieceLength_) {
            const bool memoryDone =
                item.taken == item.bytes.size() + (item.body ? item.body->size() : 0);
            if (memoryDone && item.fileRemaining > 0 && UsesKernelTls()) {
                return SendFileWithKernel(item);
            }
            const Taken taken = TakeNextPiece(item);
            if (taken == Taken::NothingLeft) return Progress::Done;
            if (taken == Taken::Failed) return Progress::Failed;
        }
        // OpenSSL wants a write that could not finish repeated with the same
        // bytes: the piece keeps them until they are taken.
        std::size_t written = 0;
        const Step step = Attempt([&] {
            return SSL_write_ex(ssl_.get(), piece_.get() + pieceWritten_,
                                pieceLength_ - pieceWritten_, &written);
        });
        if (step.status == SSL_ERROR_NONE) {
            writeWaitsForRead_ = false;
            pieceWritten_ += written;
            if (!ReportProgress(written)) return Progress::Failed;
            continue;
        }
        if (step.status == SSL_ERROR_WANT_WRITE || step.status == SSL_ERROR_WANT_READ) {
            writeWaitsForRead_ = step.status == SSL_ERROR_WANT_READ;
            return Progress::Blocked;
        }
        FailStep(step);
        return Progress::Failed;
    }
}

TlsConnection::Taken TlsConnection::TakeNextPiece(Pending& item) {
    pieceLength_ = pieceWritten_ = 0;
    const std::size_t headSize = item.bytes.size();
    const std::size_t memorySize = headSize + (item.body ? item.body->size() : 0);
    if (item.taken < memorySize) {
        // Head and body share a piece, so a small answer leaves in one record.
        const std::size_t size = std::min(memorySize - item.taken, kPiece);
        char* into = PieceOfAtLeast(size);
        std::size_t copied = 0;
        if (item.taken < headSize) {
            copied = std::min(size, headSize - item.taken);
            std::memcpy(into, item.bytes.data() + item.taken, copied);
        }
        if (copied < size) {
            const std::size_t bodyAt = item.taken + copied - headSize;
            std::memcpy(into + copied, item.body->data() + bodyAt, size - copied);
        }
        item.taken += size;
        pieceLength_ = size;
        return Taken::Piece;
    }
    if (item.fileRemaining == 0) return Taken::NothingLeft;
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(item.fileRemaining, kPiece));
    char* into = PieceOfAtLeast(size);
    ssize_t n;
    do {
        n = ::pread(item.file->Get(), into, size, item.fileOffset);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        // The file shrank or cannot be read: the transfer cannot go on.
        const int error = n == 0 ? EIO : errno;
        failureText_ = n == 0 ? "the file ended early" : std::strerror(error);
        Fail(error);
        return Taken::Failed;
    }
    item.fileOffset += n;
    item.fileRemaining -= static_cast<std::uint64_t>(n);
    pieceLength_ = static_cast<std::size_t>(n);
    return Taken::Piece;
}

char* TlsConnection::PieceOfAtLeast(std::size_t size) {
    // Only ever called with the piece written out, so nothing is lost.
    if (pieceCapacity_ < size) {
        piece_ = std::make_unique_for_overwrite<char[]>(size);
        pieceCapacity_ = size;
    }
    return piece_.get();
}

TlsConnection::Progress TlsConnection::SendFileWithKernel(Pending& item) {
    while (item.fileRemaining > 0) {
        const auto size =
            static_cast<std::size_t>(std::min<std::uint64_t>(item.fileRemaining, kSendfileStep));
        ossl_ssize_t n = 0;
        const Step step = Attempt([&] {
            n = SSL_sendfile(ssl_.get(), item.file->Get(), item.fileOffset, size, 0);
            return n > 0 ? 1 : static_cast<int>(n);
        });
        if (n > 0) {
            item.fileOffset += n;
            item.fileRemaining -= static_cast<std::uint64_t>(n);
            if (!ReportProgress(static_cast<std::uint64_t>(n))) return Progress::Failed;
            continue;
        }
        if (n == 0) {
            failureText_ = "the file ended early";
            Fail(EIO);
            return Progress::Failed;
        }
        if (step.status == SSL_ERROR_WANT_WRITE) return Progress::Blocked;
        FailStep(step);
        return Progress::Failed;
    }
    return Progress::Done;
}

bool TlsConnection::ContinueHandshake() {
    const Step step = Attempt([this] { return SSL_do_handshake(ssl_.get()); });
    switch (step.status) {
        case SSL_ERROR_NONE:
            handshakeDone_ = true;
            handshakeWaits_ = Wait::Nothing;
            UpdateInterest();
            return true;
        case SSL_ERROR_WANT_READ:
            handshakeWaits_ = Wait::Readable;
            UpdateInterest();
            return false;
        case SSL_ERROR_WANT_WRITE:
            handshakeWaits_ = Wait::Writable;
            UpdateInterest();
            return false;
        default:
            break;
    }
    // A peer that leaves halfway through has simply gone; anything else it
    // sent was no handshake of ours.
    if (PeerEnded(step)) {
        PeerLeft();
    } else {
        FailStep(step);
    }
    return false;
}

bool TlsConnection::PeerEnded(const Step& step) const {
    if (step.status == SSL_ERROR_ZERO_RETURN) return true;
    const unsigned long error = ERR_peek_error();
    if (step.status == SSL_ERROR_SYSCALL) return error == 0 && step.systemError == 0;
    return step.status == SSL_ERROR_SSL && ERR_GET_LIB(error) == ERR_LIB_SSL &&
           ERR_GET_REASON(error) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

void TlsConnection::FailStep(const Step& step) {
    int error = EPROTO;  // what the peer sent was no TLS we accept
    if (step.status == SSL_ERROR_SYSCALL && step.systemError != 0) error = step.systemError;
    if (const unsigned long last = ERR_peek_last_error(); last != 0) {
        if (ERR_GET_LIB(last) == ERR_LIB_SYS) error = ERR_GET_REASON(last);
        failureText_ = ReasonText(last);
    } else {
        failureText_ = std::strerror(error);
    }
    Fail(error);
}

void TlsConnection::Fail(int error) {
    ERR_clear_error();
    failed_ = true;
    const auto alive = alive_;
    if (events_.Error) events_.Error(error);
    if (!*alive) return;
    Close();
    if (events_.Close) events_.Close();
}

void TlsConnection::PeerLeft() {
    ERR_clear_error();
    Close();
    if (events_.Close) events_.Close();
}

void TlsConnection::EndOfInput() {
    ERR_clear_error();
    if (events_.InputEnded) {
        // The peer has finished sending; whoever reads decides what that means.
        if (inputEnded_) return;
        inputEnded_ = true;
        UpdateInterest();
        events_.InputEnded();
        return;
    }
    PeerLeft();
}

void TlsConnection::OnEvents(std::uint32_t ev) {
    const auto alive = alive_;
    if (ev & EPOLLERR) {
        int error = 0;
        socklen_t len = sizeof error;
        ::getsockopt(fd_.Get(), SOL_SOCKET, SO_ERROR, &error, &len);
        failureText_ = std::strerror(error ? error : EIO);
        Fail(error ? error : EIO);
        return;
    }
    bool handshakeJustDone = false;
    if (!handshakeDone_) {
        if (!ContinueHandshake()) return;
        handshakeJustDone = true;
    }
    const bool readable = (ev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP)) != 0;
    const bool writable = (ev & EPOLLOUT) != 0;
    // Sends queued during the handshake go now; later ones when the socket
    // has room (or, rarely, when OpenSSL had to read first).
    if (!queue_.empty() && (handshakeJustDone || (writeWaitsForRead_ ? readable : writable))) {
        const auto done = Flush();
        if (!done) return;
        for (int i = 0; i < *done && *alive; ++i) {
            if (events_.SendComplete) events_.SendComplete();
        }
        if (!*alive) return;
    }
    if ((ev & EPOLLHUP) && inputEnded_) {
        // Both directions are gone: nothing sent from now on can arrive.
        Fail(EPIPE);
        return;
    }
    if (inputPaused_) {
        // Both directions gone while reading waits: nothing more can come.
        if (ev & EPOLLHUP) {
            Fail(EPIPE);
            return;
        }
    } else if (handshakeJustDone || readable || (readWaitsForWrite_ && writable)) {
        // The request often comes right behind the handshake.
        ReadDecrypted();
    }
    if (*alive) UpdateInterest();
}

void TlsConnection::ReadNow() {
    if (Closed() || !ssl_) return;
    if (!handshakeDone_ && !ContinueHandshake()) return;
    ReadDecrypted();
}

void TlsConnection::ReadDecrypted() {
    if (Closed() || inputPaused_ || inputEnded_) return;
    const auto alive = alive_;
    // Large enough for four full records.
    std::array<char, 65536> buffer;
    for (int reads = 0; reads < kReadsPerTurn; ++reads) {
        std::span<char> into(buffer);
        if (events_.ArrivalRoom) {
            const std::span<char> room = events_.ArrivalRoom();
            if (!room.empty()) into = room;
        }
        std::size_t n = 0;
        const Step step =
            Attempt([&] { return SSL_read_ex(ssl_.get(), into.data(), into.size(), &n); });
        if (step.status == SSL_ERROR_NONE) {
            readWaitsForWrite_ = false;
            if (events_.DataArrival) events_.DataArrival(std::string_view(into.data(), n));
            if (!*alive || inputPaused_) return;
            continue;
        }
        if (step.status == SSL_ERROR_WANT_READ || step.status == SSL_ERROR_WANT_WRITE) {
            readWaitsForWrite_ = step.status == SSL_ERROR_WANT_WRITE;
            UpdateInterest();
            return;
        }
        if (PeerEnded(step)) {
            EndOfInput();
        } else {
            FailStep(step);
        }
        return;
    }
    // This turn's share is used up. What waits in the socket wakes the loop
    // again; what OpenSSL already holds does not, so it is asked for.
    if (SSL_has_pending(ssl_.get())) ReadSoon();
}

void TlsConnection::ReadSoon() {
    if (readScheduled_) return;
    readScheduled_ = true;
    loop_.Defer([alive = alive_, this] {
        if (!*alive) return;
        readScheduled_ = false;
        ReadDecrypted();
    });
}

void TlsConnection::PauseInput() {
    if (Closed() || inputPaused_) return;
    inputPaused_ = true;
    UpdateInterest();
}

void TlsConnection::ResumeInput() {
    if (Closed() || !inputPaused_) return;
    inputPaused_ = false;
    UpdateInterest();
    // Bytes OpenSSL decrypted before the pause are no news to the loop.
    if (ssl_ && handshakeDone_ && SSL_has_pending(ssl_.get())) ReadSoon();
}

std::uint32_t TlsConnection::Interest() const {
    if (!handshakeDone_) {
        return handshakeWaits_ == Wait::Writable ? EPOLLOUT : (EPOLLIN | EPOLLRDHUP);
    }
    std::uint32_t interest = 0;
    // After the peer's end of input only writing is left to wait for.
    if ((!inputEnded_ && !inputPaused_) || writeWaitsForRead_) interest |= EPOLLIN | EPOLLRDHUP;
    // Write interest only while output waits, so an idle socket never wakes us.
    if ((!queue_.empty() && !writeWaitsForRead_) || readWaitsForWrite_) interest |= EPOLLOUT;
    return interest;
}

void TlsConnection::UpdateInterest() {
    if (Closed() || watch_ == 0) return;
    const std::uint32_t interest = Interest();
    if (interest == interest_) return;
    interest_ = interest;
    loop_.Modify(watch_, interest);
}

}  // namespace tarnbrook
