// The TLS settings every HTTPS connection starts from, with the certificate
// pair in use. Made after Mozilla's "intermediate" server guideline: TLS 1.2
// and 1.3 only, forward-secret AEAD ciphers, the client's choice among them;
// no compression, no renegotiation; ALPN answers "http/1.1"; sessions resume
// through tickets and the server's own cache.
#pragma once

#include <openssl/types.h>

#include <optional>
#include <string>

#include "platform/openssl_owners.h"
#include "server/tls/certificate_pair.h"

namespace tarnbrook {

struct TlsContextSetup;

class TlsContext {
  public:
    // Whether connections may hand encryption to the kernel (kernel TLS),
    // which then sends files with SSL_sendfile. Off keeps every byte passing
    // through OpenSSL in this process.
    enum class KernelTls { WhenAvailable, Off };

    // The context for the pair, or why OpenSSL would not use it.
    static TlsContextSetup Make(const CertificatePair& pair,
                                KernelTls kernelTls = KernelTls::WhenAvailable);

    TlsContext(TlsContext&&) noexcept = default;
    TlsContext& operator=(TlsContext&&) noexcept = default;

    // What each new connection starts from; the connection takes a hold of
    // its own (see TlsConnection).
    SSL_CTX& ForNewConnections() const { return *current_; }

    // Puts the pair in use for new connections. A fresh context is made with
    // the same settings, so connections under way keep the pair they began
    // with. Empty when taken; else why not, and the pair in use stays. The
    // new context has new session ticket keys and an empty session cache:
    // a renewal is a natural moment for fresh keys, at the price of one full
    // handshake per returning client.
    std::string UsePair(const CertificatePair& pair);

  private:
    TlsContext(SslContextPtr context, KernelTls kernelTls)
        : current_(std::move(context)), kernelTls_(kernelTls) {}

    SslContextPtr current_;
    KernelTls kernelTls_;
};

struct TlsContextSetup {
    std::optional<TlsContext> context;
    // Why not: "The certificate cannot be used for HTTPS: its key is too weak
    // (RSA keys need at least 2048 bits)".
    std::string problem;
};

}  // namespace tarnbrook
