/*
 * Sets up TLS connections over loopback for tests: a connected socket pair, a server context from
 * a certificate and key, and a non-blocking OpenSSL client. The client only queues bytes in Write;
 * all socket work happens in Pump, which advances the handshake, then sends queued output, then
 * reads until the socket would block or the connection ends. Tests call Pump again and again,
 * taking turns with the server side, until received_, the handshake state or the end flags show
 * what they wait for. Once failed_ is set, Pump does nothing more.
 */
#include "tests/support/tls_test_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/sigpipe_block.h"

namespace tarnbrook::testing {

LoopbackPair ConnectOverLoopback(bool smallBuffers) {
    constexpr int kSmallBuffer = 32 * 1024;
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    // The zeroed address has port 0, so the system picks a free port; getsockname writes it back
    // into addr, which connect then uses.
    if (::bind(listener.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener.Get(), 1) != 0 ||
        ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        return {};
    }
    LoopbackPair pair;
    pair.client = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The receive buffer is set before connect because the TCP window is agreed during the
    // handshake.
    if (smallBuffers) {
        ::setsockopt(pair.client.Get(), SOL_SOCKET, SO_RCVBUF, &kSmallBuffer, sizeof kSmallBuffer);
    }
    // connect finishes against the listen backlog before accept runs, so one thread can make both
    // ends; the client stays blocking until TlsTestClient changes it, while the server end is
    // non-blocking.
    if (::connect(pair.client.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return {};
    }
    pair.server =
        UniqueFd(::accept4(listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    // With 32 KiB buffers at both ends, a large response fills them quickly, so the server meets
    // partial writes.
    if (smallBuffers) {
        ::setsockopt(pair.server.Get(), SOL_SOCKET, SO_SNDBUF, &kSmallBuffer, sizeof kSmallBuffer);
    }
    return pair;
}

SslContextPtr MakeTestServerContext(X509* certificate, EVP_PKEY* key, bool kernelTls) {
    SslContextPtr context(SSL_CTX_new(TLS_server_method()));
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_use_certificate(context.get(), certificate);
    SSL_CTX_use_PrivateKey(context.get(), key);
#ifdef SSL_OP_ENABLE_KTLS
    // Kernel TLS is asked for only where OpenSSL defines the option; otherwise the flag is
    // ignored.
    if (kernelTls) SSL_CTX_set_options(context.get(), SSL_OP_ENABLE_KTLS);
#else
    (void)kernelTls;
#endif
    return context;
}

TlsTestClient::TlsTestClient(UniqueFd fd, const TlsClientOptions& options)
    : fd_(std::move(fd)), context_(SSL_CTX_new(TLS_client_method())) {
    ::fcntl(fd_.Get(), F_SETFL, ::fcntl(fd_.Get(), F_GETFL) | O_NONBLOCK);
    SSL_CTX* ctx = context_.get();
    // Level 0 lets weak keys such as Rsa1024 and old ciphers through; zero or empty options keep
    // the library defaults.
    if (options.allowWeak) SSL_CTX_set_security_level(ctx, 0);
    if (options.minVersion != 0) SSL_CTX_set_min_proto_version(ctx, options.minVersion);
    if (options.maxVersion != 0) SSL_CTX_set_max_proto_version(ctx, options.maxVersion);
    if (!options.ciphers.empty()) SSL_CTX_set_cipher_list(ctx, options.ciphers.c_str());
    if (!options.groups.empty()) SSL_CTX_set1_groups_list(ctx, options.groups.c_str());
    if (!options.tickets) SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    // Without a trusted certificate no verification is asked for, so any server certificate is
    // accepted.
    if (options.trust != nullptr) {
        X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), options.trust);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    }
    if (!options.alpn.empty()) {
        std::string wire;
        for (const auto& name : options.alpn) {
            // ALPN wire form puts each name's length byte before it: {"h2", "http/1.1"} becomes
            // "\x02h2\x08http/1.1".
            wire += static_cast<char>(name.size());
            wire += name;
        }
        SSL_CTX_set_alpn_protos(ctx, reinterpret_cast<const unsigned char*>(wire.data()),
                                static_cast<unsigned int>(wire.size()));
    }
    ssl_.reset(SSL_new(ctx));
    SSL_set_fd(ssl_.get(), fd_.Get());
    SSL_set_connect_state(ssl_.get());
    // Bytes queued later may move the outgoing buffer between retries.
    SSL_set_mode(ssl_.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_tlsext_host_name(ssl_.get(), "localhost");
    // The server name is always sent, but the certificate is checked against "localhost" only when
    // trust is given.
    if (options.trust != nullptr) SSL_set1_host(ssl_.get(), "localhost");
    if (options.resume != nullptr) SSL_set_session(ssl_.get(), options.resume);
}

void TlsTestClient::Write(std::string_view bytes) {
    outgoing_.append(bytes);
}

// Sends close_notify without waiting for the peer's; the cleared error queue keeps failures here
// out of later SSL_get_error results.
void TlsTestClient::Shutdown() {
    SigpipeBlock noSigpipe;
    ERR_clear_error();
    SSL_shutdown(ssl_.get());
    ERR_clear_error();
}

void TlsTestClient::Pump() {
    if (failed_) return;
    // A server that has gone must fail the test's writes, not end the test.
    SigpipeBlock noSigpipe;
    // SSL_get_error consults the thread's error queue, so stale entries must be gone before each
    // call.
    ERR_clear_error();
    if (!handshakeDone_) {
        const int result = SSL_connect(ssl_.get());
        if (result != 1) {
            const int error = SSL_get_error(ssl_.get(), result);
            // Would-block returns and retries on the next Pump; any other error ends the
            // connection for good.
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                failed_ = true;
                sawEnd_ = true;
            }
            ERR_clear_error();
            return;
        }
        handshakeDone_ = true;
    }
    while (!outgoing_.empty()) {
        std::size_t written = 0;
        // Partial writes are enabled, so only the written bytes are dropped; the first failure
        // leaves the rest queued for the next Pump.
        if (SSL_write_ex(ssl_.get(), outgoing_.data(), outgoing_.size(), &written) != 1) break;
        outgoing_.erase(0, written);
    }
    ERR_clear_error();
    char buffer[65536];
    while (!sawEnd_) {
        std::size_t n = 0;
        if (SSL_read_ex(ssl_.get(), buffer, sizeof buffer, &n) == 1) {
            received_.append(buffer, n);
            continue;
        }
        // Zero is SSL_read_ex's failure return value.
        const int error = SSL_get_error(ssl_.get(), 0);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) break;
        // A close_notify from the peer ends cleanly; any other error counts as failure.
        sawCloseNotify_ = error == SSL_ERROR_ZERO_RETURN;
        failed_ = !sawCloseNotify_;
        sawEnd_ = true;
    }
    ERR_clear_error();
}

std::string TlsTestClient::ApplicationProtocol() const {
    const unsigned char* name = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(ssl_.get(), &name, &length);
    // Empty when no protocol was chosen.
    return name ? std::string(reinterpret_cast<const char*>(name), length) : std::string();
}

std::string TlsTestClient::ProtocolVersion() const {
    return handshakeDone_ ? SSL_get_version(ssl_.get()) : "";
}

}  // namespace tarnbrook::testing
