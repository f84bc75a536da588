/*
 * Assembles the raw HTTP/1.1 response head for a folder's archive: a 200 or 206 with type,
 * download name, ETag and length, or a bare 304. Every block asks to close the connection and ends
 * with the blank line that separates head from body.
 */
#include "server/zip/zip_headers.h"

namespace tarnbrook {

std::string ZipDispositionLine(std::string_view folderName) {
    return DispositionLine("attachment", std::string(folderName) + ".zip");
}

std::string BuildZipHeaders(std::string_view folderName, std::uint64_t archiveSize,
                            std::optional<ByteSpan> part, std::string_view entityTag,
                            std::string_view date) {
    std::string block = part ? "HTTP/1.1 206 Partial content\r\n" : "HTTP/1.1 200 OK\r\n";
    block += "Server: Tarnbrook\r\nConnection: close\r\n";
    block.append("Date: ").append(date).append("\r\n");
    block += "Content-Type: application/zip\r\n";
    block += ZipDispositionLine(folderName);
    block += "Accept-Ranges: bytes\r\n";
    block.append("ETag: ").append(entityTag).append("\r\n");
    if (part) {
        // The range uses inclusive first and last offsets and the full archive size; for example,
        // the first hundred bytes of a 5000-byte archive read bytes 0-99/5000.
        block += "Content-Range: bytes " + std::to_string(part->first) + "-" +
                 std::to_string(part->last) + "/" + std::to_string(archiveSize) + "\r\n";
    }
    // A 206 counts only the part's bytes, and a 200 counts the whole archive.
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

// Without If-Range, any Range is honoured. With one, it must equal the tag exactly, quotes
// included.
bool IfRangeAllowsPart(const std::optional<std::string>& ifRange, std::string_view entityTag) {
    // Strong comparison: a weak tag never allows a part.
    return !ifRange || *ifRange == entityTag;
}

}  // namespace tarnbrook
