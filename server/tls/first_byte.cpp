#include "server/tls/first_byte.h"

namespace tarnbrook {
namespace {

// TLS record content type of a handshake (RFC 8446, 5.1).
constexpr unsigned char kHandshakeRecord = 0x16;

}  // namespace

Opening ClassifyOpening(std::string_view peeked) {
    if (peeked.empty()) return Opening::NothingYet;
    // One byte decides: no HTTP method starts with it, and waiting for more
    // would stall a client whose first segment is that byte alone.
    return static_cast<unsigned char>(peeked.front()) == kHandshakeRecord ? Opening::TlsHandshake
                                                                          : Opening::PlainHttp;
}

}  // namespace tarnbrook
