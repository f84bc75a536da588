// One accepted connection that speaks TLS: the server side of the handshake,
// then the peer's bytes decrypted and ours encrypted. Towards its owner it is
// the same byte stream as TcpConnection, with the same events and guarantees,
// so the connection above never knows whether the peer speaks HTTPS.
//
// Everything is non-blocking: where OpenSSL wants the socket readable or
// writable, that becomes the loop's interest, and the step is taken again
// when the loop says so. A peer that stops halfway through the handshake
// costs nothing but its socket until the owner's idle sweep closes it.
#pragma once

#include <sys/types.h>

#include <openssl/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/byte_stream.h"
#include "platform/event_loop.h"
#include "platform/openssl_owners.h"
#include "platform/unique_fd.h"

namespace tarnbrook {

class TlsConnection final : public ByteStream {
  public:
    using Events = ByteStreamEvents;

    // fd is an accepted non-blocking socket of which nothing has been read
    // (a peek leaves its bytes in place). The connection takes its own hold
    // on the context: one replaced later for new connections stays in use
    // here. Sends may be queued at once; they go out after the handshake.
    TlsConnection(EventLoop& loop, UniqueFd fd, SSL_CTX& context, Events events);
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;
    ~TlsConnection();

    // One send: head, then body when given. SendComplete fires once per send
    // after all of its bytes went out, always from the loop, never inside the
    // call; SendProgress counts the bytes of the send, not of the records.
    void Send(std::string head, std::shared_ptr<const std::string> body = nullptr) override;
    // Sends length bytes of the file from offset: with SSL_sendfile where the
    // kernel encrypts, else read in bounded pieces and written through
    // OpenSSL. This send's hold on the file ends once they are written. A
    // file that ends early is an error.
    void SendFile(std::shared_ptr<const UniqueFd> file, off_t offset, std::uint64_t length,
                  std::string head = {}) override;
    void SendFile(UniqueFd file, off_t offset, std::uint64_t length) {
        SendFile(std::make_shared<const UniqueFd>(std::move(file)), offset, length);
    }

    // Takes the handshake as far as the bytes that arrived allow, then
    // reports what was decrypted; nothing when nothing waits.
    void ReadNow() override;
    // Holds the peer's data back: it waits in the system's buffers (or,
    // already decrypted, in OpenSSL's) until ResumeInput. The handshake goes
    // on meanwhile.
    void PauseInput() override;
    void ResumeInput() override;
    // Not applied: the socket's low-water mark counts encrypted bytes, and
    // decrypted ones may wait inside OpenSSL where the loop cannot see them,
    // so a mark could hold back bytes that already arrived.
    void SetReadThreshold(std::size_t bytes) override { (void)bytes; }
    void SendWithoutDelay() override;

    // Ends the connection now: after a clean exchange the peer is told so
    // (close_notify), after a failure or with sends unfinished it is not.
    // Later calls and events do nothing.
    void Close() override;
    bool Closed() const { return !fd_.Valid(); }
    int Fd() const { return fd_.Get(); }

    bool HandshakeDone() const { return handshakeDone_; }
    // True when the kernel encrypts what is sent (kernel TLS): files then go
    // with SSL_sendfile and never pass through this process.
    bool UsesKernelTls() const;
    // "TLSv1.3", "TLSv1.2"; empty before the handshake.
    std::string_view ProtocolVersion() const;
    // The protocol agreed through ALPN ("http/1.1"); empty when none was.
    std::string_view ApplicationProtocol() const;
    // OpenSSL's reason for the last Error ("wrong version number"), for logs.
    const std::string& FailureText() const { return failureText_; }

  private:
    // One send: bytes in memory (head, then a shared body), or a file part.
    struct Pending {
        std::string bytes;
        std::shared_ptr<const std::string> body;
        std::size_t taken = 0;  // of bytes, then of body, copied into the piece
        std::shared_ptr<const UniqueFd> file;
        off_t fileOffset = 0;             // the next byte not yet taken
        std::uint64_t fileRemaining = 0;  // bytes not yet taken
    };
    enum class Progress { Done, Blocked, Failed };
    enum class Wait { Nothing, Readable, Writable };
    // How one OpenSSL call ended.
    struct Step {
        int status = 0;       // SSL_get_error's value, SSL_ERROR_NONE on success
        int systemError = 0;  // errno right after the call
    };

    // Runs one OpenSSL call that may touch the socket and says how it ended.
    template <typename Operation>
    Step Attempt(Operation operation);

    void Enqueue(Pending item);
    // Writes what the socket takes; the number of sends completed, or
    // nothing when the connection ended.
    std::optional<int> Flush();
    Progress FlushItem(Pending& item);
    Progress SendFileWithKernel(Pending& item);
    // Fills the piece with the next bytes of the item.
    enum class Taken { Piece, NothingLeft, Failed };
    Taken TakeNextPiece(Pending& item);
    char* PieceOfAtLeast(std::size_t size);
    bool ReportProgress(std::uint64_t bytes);

    // Advances the handshake; true once it has finished.
    bool ContinueHandshake();
    void OnEvents(std::uint32_t events);
    // Reports what arrives until nothing more waits, the reader pauses, or
    // this turn's share is used up.
    void ReadDecrypted();
    void ReadSoon();
    void EndOfInput();
    void PeerLeft();
    // Error and Close for a step that failed; what OpenSSL said is kept.
    void FailStep(const Step& step);
    void Fail(int error);
    // Whether a failed step means the peer has simply ended its side.
    bool PeerEnded(const Step& step) const;
    std::uint32_t Interest() const;
    void UpdateInterest();

    EventLoop& loop_;
    UniqueFd fd_;
    SslPtr ssl_;
    EventLoop::WatchId watch_ = 0;
    std::uint32_t interest_ = 0;
    Events events_;
    std::deque<Pending> queue_;
    // The bytes handed to SSL_write and not yet taken: a write that must be
    // repeated finds them unchanged. Held only while sending.
    std::unique_ptr<char[]> piece_;
    std::size_t pieceCapacity_ = 0;
    std::size_t pieceLength_ = 0;
    std::size_t pieceWritten_ = 0;
    bool handshakeDone_ = false;
    bool noDelay_ = false;
    Wait handshakeWaits_ = Wait::Readable;
    bool writeWaitsForRead_ = false;  // SSL_write wanted the socket readable
    bool readWaitsForWrite_ = false;  // SSL_read wanted the socket writable
    bool readScheduled_ = false;
    bool inputEnded_ = false;
    bool inputPaused_ = false;
    bool failed_ = false;  // no close_notify after a failure
    std::string failureText_;
    // Shared with deferred work so that it notices a closed connection.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnbrook
