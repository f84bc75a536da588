#include "server/tls/tls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

namespace tarnbrook {
namespace {

// Mozilla's intermediate list for TLS 1.2, the DHE ones included: they keep
// forward secrecy for old clients without elliptic curves, and OpenSSL picks
// standard groups for them (SSL_CTX_set_dh_auto).
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305";
// TLS 1.3 has only good suites; all three, as the guideline lists them.
constexpr const char* kTls13Ciphers =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";
constexpr const char* kGroups = "X25519:prime256v1:secp384r1";
// Sessions a personal server remembers for resumption without tickets, and
// for how long (the guideline's day).
constexpr long kCachedSessions = 2048;
constexpr long kSessionSeconds = 24 * 60 * 60;
constexpr unsigned char kSessionContext[] = "tarnbrook";

// ALPN: the one protocol spoken here. A client that offers only others
// (say "h2" alone) is answered without ALPN rather than turned away, as most
// servers do: it may still speak HTTP/1.1, and if it cannot it leaves on its
// own; an alert would only make the failure harder to read.
int SelectHttp11(SSL*, const unsigned char** out, unsigned char* outLength,
                 const unsigned char* offered, unsigned int offeredLength, void*) {
    static constexpr unsigned char kOurs[] = "\x08http/1.1";
    unsigned char* chosen = nullptr;
    unsigned char chosenLength = 0;
    if (SSL_select_next_proto(&chosen, &chosenLength, kOurs, sizeof kOurs - 1, offered,
                              offeredLength) != OPENSSL_NPN_NEGOTIATED) {
        return SSL_TLSEXT_ERR_NOACK;
    }
    *out = chosen;
    *outLength = chosenLength;
    return SSL_TLSEXT_ERR_OK;
}

// OpenSSL's reason for refusing the pair, in the owner's words where it is a
// common one.
std::string RefusalReason() {
    const unsigned long error = ERR_peek_last_error();
    ERR_clear_error();
    if (ERR_GET_LIB(error) == ERR_LIB_SSL) {
        switch (ERR_GET_REASON(error)) {
            case SSL_R_EE_KEY_TOO_SMALL:
                return "its key is too weak (RSA keys need at least 2048 bits)";
            case SSL_R_CA_KEY_TOO_SMALL:
                return "a certificate of its chain has too weak a key";
            case SSL_R_CA_MD_TOO_WEAK:
                return "a certificate of its chain is signed with a weak digest (MD5 or SHA-1)";
            default:
                break;
        }
    }
    if (const char* reason = ERR_reason_error_string(error)) return reason;
    return "OpenSSL refused it";
}

SslContextPtr BuildContext(const CertificatePair& pair, TlsContext::KernelTls kernelTls,
                           std::string& problem) {
    ERR_clear_error();
    SslContextPtr context(SSL_CTX_new(TLS_server_method()));
    if (!context) {
        problem = "Cannot set up HTTPS: " + RefusalReason();
        return nullptr;
    }
    SSL_CTX* ctx = context.get();
    // Level 2: keys of at least 112 bits of strength (RSA 2048, P-256), no
    // SHA-1 signatures; what the guideline asks of certificates.
    SSL_CTX_set_security_level(ctx, 2);
    const bool settingsTaken = SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
                               SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) == 1 &&
                               SSL_CTX_set_cipher_list(ctx, kTls12Ciphers) == 1 &&
                               SSL_CTX_set_ciphersuites(ctx, kTls13Ciphers) == 1 &&
                               SSL_CTX_set1_groups_list(ctx, kGroups) == 1 &&
                               SSL_CTX_set_dh_auto(ctx, 1) == 1;
    if (!settingsTaken) {
        problem = "Cannot set up HTTPS: " + RefusalReason();
        return nullptr;
    }
    // Every cipher left is strong, so the client may pick what suits it best
    // (ChaCha20 on machines without AES instructions).
    SSL_CTX_clear_options(ctx, SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
#ifdef SSL_OP_ENABLE_KTLS
    if (kernelTls == TlsContext::KernelTls::WhenAvailable)
        SSL_CTX_set_options(ctx, SSL_OP_ENABLE_KTLS);
#else
    (void)kernelTls;
#endif
    SSL_CTX_set_alpn_select_cb(ctx, SelectHttp11, nullptr);

    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_SERVER);
    SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);
    SSL_CTX_sess_set_cache_size(ctx, kCachedSessions);
    SSL_CTX_set_timeout(ctx, kSessionSeconds);

    // The chain goes in as one whole with the certificate and key; OpenSSL
    // takes holds of its own on each.
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> chain(
        sk_X509_new_null(), [](STACK_OF(X509) * stack) { sk_X509_free(stack); });
    bool chainBuilt = chain != nullptr;
    for (const auto& link : pair.chain) {
        chainBuilt = chainBuilt && sk_X509_push(chain.get(), link.get()) > 0;
    }
    if (!chainBuilt ||
        SSL_CTX_use_cert_and_key(ctx, pair.certificate.get(), pair.key.get(), chain.get(), 1) !=
            1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        problem = "The certificate cannot be used for HTTPS: " + RefusalReason();
        return nullptr;
    }
    return context;
}

}  // namespace

TlsContextSetup TlsContext::Make(const CertificatePair& pair, KernelTls kernelTls) {
    TlsContextSetup setup;
    SslContextPtr context = BuildContext(pair, kernelTls, setup.problem);
    if (context) setup.context.emplace(TlsContext(std::move(context), kernelTls));
    return setup;
}

std::string TlsContext::UsePair(const CertificatePair& pair) {
    std::string problem;
    SslContextPtr context = BuildContext(pair, kernelTls_, problem);
    if (context) current_ = std::move(context);
    return problem;
}

}  // namespace tarnbrook
