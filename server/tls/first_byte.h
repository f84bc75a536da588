// HTTPS and plain HTTP share the one port: the first byte a client sends
// tells them apart. A TLS connection opens with a handshake record (content
// type 22, 0x16); an HTTP request opens with a method, a letter. The server
// peeks at it (recv with MSG_PEEK), so the byte stays for whoever reads next.
#pragma once

#include <string_view>

namespace tarnbrook {

enum class Opening {
    TlsHandshake,  // hand the socket to a TLS stream
    PlainHttp,     // anything else: read as HTTP, which answers garbage itself
    NothingYet,    // no byte has arrived: peek again when the socket is readable
};

// What the bytes peeked so far (often just one) say.
Opening ClassifyOpening(std::string_view peeked);

}  // namespace tarnbrook
