/*
 * Builds the response header blocks for a folder's archive: 200 or 206 with the download name, tag
 * and range, or a 304 with the tag. Also decides whether an If-Range value lets a part be sent.
 */
#include "server/zip_headers.h"

#include <cstdio>

namespace tarnbrook {

// The name is given twice. A quoted ASCII form replaces each byte outside printable ASCII, so
// "café" becomes "caf__.zip", its two UTF-8 bytes each turned into "_". The filename* form
// percent-encodes each such byte, giving "caf%C3%A9.zip".
std::string ZipDispositionLine(std::string_view folderName) {
    const std::string name = std::string(folderName) + ".zip";
    std::string line = "Content-Disposition: attachment; filename=\"";
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        // Only printable ASCII in the quoted form, so no name ends the header.
        if (c < 0x20 || c >= 0x7F) {
            line += '_';
            continue;
        }
        // A quote or backslash is escaped with a backslash so it cannot close the quoted string.
        if (ch == '"' || ch == '\\') line += '\\';
        line += ch;
    }
    line += "\"; filename*=UTF-8''";
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        // These are the attr-char set of RFC 5987; every other byte is percent-encoded.
        const bool attrChar = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9') ||
                              std::string_view("!#$&+-.^_`|~").find(ch) != std::string_view::npos;
        if (attrChar) {
            line += ch;
        } else {
            char escaped[4];
            // "%XX" is three characters plus the terminating null, which fills the four-byte
            // buffer exactly.
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            line += escaped;
        }
    }
    line += "\r\n";
    return line;
}

std::string BuildZipHeaders(std::string_view folderName, std::uint64_t archiveSize,
                            std::optional<ByteSpan> part, std::string_view entityTag,
                            std::string_view date) {
    std::string block = part ? "HTTP/1.1 206 Partial content\r\n" : "HTTP/1.1 200 OK\r\n";
    // Every archive answer closes the connection after it is sent.
    block += "Server: Tarnbrook\r\nConnection: close\r\n";
    block.append("Date: ").append(date).append("\r\n");
    block += "Content-Type: application/zip\r\n";
    block += ZipDispositionLine(folderName);
    block += "Accept-Ranges: bytes\r\n";
    block.append("ETag: ").append(entityTag).append("\r\n");
    if (part) {
        block += "Content-Range: bytes " + std::to_string(part->first) + "-" +
                 std::to_string(part->last) + "/" + std::to_string(archiveSize) + "\r\n";
    }
    const std::uint64_t length = part ? part->Length() : archiveSize;
    block += "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    return block;
}

std::string BuildZipNotModified(std::string_view entityTag, std::string_view date) {
    std::string block = "HTTP/1.1 304 Not Modified\r\nServer: Tarnbrook\r\nConnection: close\r\n";
    block.append("Date: ").append(date).append("\r\n");
    block.append("ETag: ").append(entityTag).append("\r\n\r\n");
    return block;
}

// With no If-Range header the range is always allowed. Otherwise the value must equal the tag byte
// for byte.
bool IfRangeAllowsPart(const std::optional<std::string>& ifRange, std::string_view entityTag) {
    // Strong comparison: a weak tag never allows a part.
    return !ifRange || *ifRange == entityTag;
}

}  // namespace tarnbrook
