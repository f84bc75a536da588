// The byte stream of a connection to a port that speaks HTTPS and plain HTTP
// at once. Nothing is read until the peer's first byte has come; that byte
// (0x16 opens a TLS handshake) decides whether the stream becomes a TLS
// stream or a plain one, and the choice is reported before any request is.
// From then on every call goes to the chosen stream.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/byte_stream.h"
#include "platform/event_loop.h"
#include "platform/openssl_owners.h"
#include "platform/unique_fd.h"
#include "server/tls/first_byte.h"

namespace tarnbrook {

class OpeningStream final : public ByteStream {
  public:
    // Told TlsHandshake or PlainHttp once; for plain HTTP with the address
    // the peer connected to ("192.0.2.7:8080", "[2001:db8::7]:8080") for the
    // answer that must name this server.
    using Chosen = std::function<void(Opening opening, const std::string& localAuthority)>;

    // context: the TLS settings a handshake starts from; held here, so a
    // certificate renewed meanwhile does not pull it away.
    OpeningStream(EventLoop& loop, UniqueFd fd, SSL_CTX& context, ByteStreamEvents events,
                  Chosen chosen);
    OpeningStream(const OpeningStream&) = delete;
    OpeningStream& operator=(const OpeningStream&) = delete;
    ~OpeningStream() override;

    // Before the first byte, a send makes the stream a plain one: only an
    // answer to a peer that never spoke (a timeout's) goes out that early.
    void Send(std::string head, std::shared_ptr<const std::string> body = nullptr) override;
    void SendFile(std::shared_ptr<const UniqueFd> file, off_t offset, std::uint64_t length,
                  std::string head = {}) override;
    void ReadNow() override;
    void PauseInput() override;
    void ResumeInput() override;
    void SetReadThreshold(std::size_t bytes) override;
    void SendWithoutDelay() override;
    void Close() override;

    // Whether the first byte has decided, and what.
    bool Chose() const { return inner_ != nullptr; }

  private:
    // Looks at the first byte without taking it; waits for it when none came.
    void Peek();
    void Become(Opening opening);
    void StopWatching();

    EventLoop& loop_;
    UniqueFd fd_;
    SslContextPtr context_;
    ByteStreamEvents events_;
    Chosen chosen_;
    EventLoop::WatchId watch_ = 0;
    std::unique_ptr<ByteStream> inner_;
    bool closed_ = false;
    bool paused_ = false;
    bool noDelay_ = false;
    std::size_t threshold_ = 1;
    // Set while this object lives: a report may end the connection that owns it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnbrook
