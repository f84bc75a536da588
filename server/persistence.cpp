/*
 * Decides from the request line's version and the Connection header tokens whether the client
 * expects the connection to stay open. It also rejects header blocks whose end could be read
 * differently, and rewrites or inserts the answer's Connection line.
 */
#include "server/persistence.h"

#include "platform/ascii.h"
#include "server/request_text.h"
#include "server/uploads/upload_request.h"

namespace tarnbrook {
namespace {

constexpr std::string_view kCloseLine = "Connection: close\r\n";

// True when the comma-separated list holds the token, in any letter case.
bool HasToken(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        // Each element is trimmed and compared without regard to case, so "Keep-Alive, Upgrade"
        // holds "keep-alive".
        if (EqualsIgnoringCase(TrimBlanks(list.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

RequestPersistence ReadPersistence(std::string_view headerBlock) {
    const std::string_view requestLine = headerBlock.substr(0, headerBlock.find('\n'));
    // The version is the text after the request line's last space; "GET / HTTP/1.1\r" gives
    // "HTTP/1.1" once the CR goes.
    std::string_view version = TrimBlanks(requestLine.substr(requestLine.rfind(' ') + 1));
    if (version.ends_with('\r')) version.remove_suffix(1);
    const std::string connection =
        JoinedHeaderValues(headerBlock, "Connection").value_or(std::string());
    RequestPersistence persistence;
    if (version == "HTTP/1.1") {
        persistence.keep = !HasToken(connection, "close");
    } else if (version == "HTTP/1.0") {
        persistence.keep = HasToken(connection, "keep-alive") && !HasToken(connection, "close");
        persistence.saysKeepAlive = persistence.keep;
    }
    return persistence;
}

bool FramingIsTrustworthy(std::string_view headerBlock) {
    for (std::size_t i = 0; i < headerBlock.size(); ++i) {
        if (headerBlock[i] != '\n') continue;
        if (i == 0 || headerBlock[i - 1] != '\r') return false;  // a bare LF
        // A line that begins with a blank continues the one before it.
        if (i + 1 < headerBlock.size() && (headerBlock[i + 1] == ' ' || headerBlock[i + 1] == '\t'))
            return false;
    }
    const BodyFraming framing = ReadBodyFraming(headerBlock);
    // A chunked or other transfer coding, or conflicting lengths, make the framing untrusted.
    return framing.kind == BodyFraming::Kind::None || framing.kind == BodyFraming::Kind::Length;
}

std::string WithConnectionHeader(std::string answer, AfterAnswer after) {
    const std::size_t end = answer.find("\r\n\r\n");
    if (end == std::string::npos) return answer;
    // The line the answer's builders write, if there is one.
    std::size_t line = answer.find(kCloseLine);
    // A match counts only inside the header block and at the start of a line, so "X-Connection:
    // close" is not taken.
    if (line != std::string::npos && (line > end || line == 0 || answer[line - 1] != '\n'))
        line = std::string::npos;
    std::string_view wanted;
    switch (after) {
        case AfterAnswer::Close:
            wanted = kCloseLine;
            break;
        case AfterAnswer::Keep:
            // Keep leaves the wanted text empty, so an existing close line is deleted and nothing
            // is inserted.
            break;
        case AfterAnswer::KeepAlive:
            wanted = "Connection: keep-alive\r\n";
            break;
    }
    if (line != std::string::npos) {
        answer.replace(line, kCloseLine.size(), wanted);
    } else {
        // end + 2 lies just past the last header line's CRLF, before the empty line.
        answer.insert(end + 2, wanted);
    }
    return answer;
}

}  // namespace tarnbrook
