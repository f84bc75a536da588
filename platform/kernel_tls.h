// Whether this system's kernel can take over TLS encryption (kernel TLS):
// then OpenSSL hands it each connection's keys and files go out with
// SSL_sendfile, never copied through this process.
#pragma once

namespace tarnbrook {

// Tries to put the TLS layer on a connected loopback socket, as OpenSSL
// would on a real connection; false when the kernel lacks it.
bool KernelOffersTls();

}  // namespace tarnbrook
