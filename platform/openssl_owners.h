// Owners of OpenSSL's objects: each is freed by its own function when its
// owner goes, so no early return leaks one.
#pragma once

#include <openssl/types.h>

#include <memory>

namespace tarnbrook {

struct OpenSslFree {
    void operator()(SSL* ssl) const;
    void operator()(SSL_CTX* context) const;
    void operator()(X509* certificate) const;
    void operator()(EVP_PKEY* key) const;
    void operator()(BIO* bio) const;
};

using SslPtr = std::unique_ptr<SSL, OpenSslFree>;
using SslContextPtr = std::unique_ptr<SSL_CTX, OpenSslFree>;
using X509Ptr = std::unique_ptr<X509, OpenSslFree>;
using PrivateKeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using BioPtr = std::unique_ptr<BIO, OpenSslFree>;

}  // namespace tarnbrook
