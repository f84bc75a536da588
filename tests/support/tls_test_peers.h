// The other end of a TLS connection under test: a non-blocking client that
// the test drives step by step between turns of the server's loop, and a
// plain server context for tests below the server's own settings.
#pragma once

#include <openssl/ssl.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/openssl_owners.h"
#include "platform/unique_fd.h"

namespace tarnbrook::testing {

// Both ends of a fresh TCP connection over 127.0.0.1: the client's socket
// (blocking) and the accepted one (non-blocking, as the server's are).
// smallBuffers shrinks the client's receive and the server's send buffer, so
// that a few MiB take many rounds of the loop. Invalid ends when it failed.
struct LoopbackPair {
    UniqueFd client;
    UniqueFd server;
};
LoopbackPair ConnectOverLoopback(bool smallBuffers = false);

// A server context with the pair and nothing else set but TLS 1.2 as the
// least; kernelTls asks OpenSSL to use kernel TLS when it can.
SslContextPtr MakeTestServerContext(X509* certificate, EVP_PKEY* key, bool kernelTls);

struct TlsClientOptions {
    int minVersion = 0;  // TLS1_2_VERSION and so on; 0: OpenSSL's default
    int maxVersion = 0;
    std::string ciphers;  // for TLS 1.2 and older; empty: OpenSSL's default
    // Security level 0, which old protocols need to be offered at all.
    bool allowWeak = false;
    std::vector<std::string> alpn;  // offered in this order; none when empty
    std::string groups;             // key exchange groups; empty: OpenSSL's default
    X509* trust = nullptr;          // when set, the server must prove "localhost" under it
    SSL_SESSION* resume = nullptr;  // a session to resume
    bool tickets = true;            // false: resumption only by the server's cache
};

class TlsTestClient {
  public:
    // fd: a connected socket; it is made non-blocking.
    TlsTestClient(UniqueFd fd, const TlsClientOptions& options = {});
    TlsTestClient(const TlsTestClient&) = delete;
    TlsTestClient& operator=(const TlsTestClient&) = delete;

    // One step of everything pending: the handshake, then queued bytes out
    // and what arrived in. Never waits.
    void Pump();
    // Queues bytes to send encrypted; Pump sends them.
    void Write(std::string_view bytes);
    // Sends close_notify (one try).
    void Shutdown();

    bool HandshakeDone() const { return handshakeDone_; }
    bool Failed() const { return failed_; }  // the handshake or a read failed
    bool SawCloseNotify() const { return sawCloseNotify_; }
    bool SawEnd() const { return sawEnd_; }  // close_notify, end of stream or failure
    const std::string& Received() const { return received_; }
    bool AllWritten() const { return outgoing_.empty(); }

    SSL* Ssl() const { return ssl_.get(); }
    int Fd() const { return fd_.Get(); }
    // What the server agreed to; empty before the handshake.
    std::string ApplicationProtocol() const;
    std::string ProtocolVersion() const;

  private:
    UniqueFd fd_;
    SslContextPtr context_;
    SslPtr ssl_;
    bool handshakeDone_ = false;
    bool failed_ = false;
    bool sawCloseNotify_ = false;
    bool sawEnd_ = false;
    std::string outgoing_;
    std::string received_;
};

}  // namespace tarnbrook::testing
