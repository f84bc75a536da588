/*
 * Builds the text of HTTP/1.1 answers. Each one has a status line, fixed Server and Connection
 * lines, and a Date the caller passes, then type, length, disposition and caching lines, ending
 * with the empty line that closes the block. Most builders start from OpenBlock and append to it.
 * The error builders add a small HTML body, and the redirect writes its lines in its own order.
 * Downloads follow either a classic path (fixed type table, forced download for media and office
 * kinds) or a modern one (real type, inline for previewable types, attachment on request).
 * AddHeaderLines and WithDate edit an existing block by finding its first empty line.
 */
#include "pages/http_headers.h"

#include <array>
#include <cstdio>

#include "pages/listing.h"
#include "platform/ascii.h"
#include "platform/mime_types.h"

namespace tarnbrook {

namespace {

// This type is shared by generated pages, error answers and the redirect, so all HTML the server
// writes claims the same charset.
constexpr std::string_view kPageType = "text/html; charset=utf-8";

// Every answer says the connection ends with it: HTTP/1.1 clients would
// otherwise try to reuse it, find it closed, and retry or report an error.
constexpr std::string_view kServerLine = "Server: Tarnbrook\r\nConnection: close\r\n";

// These tables are indexed by tm_wday (0 is Sunday) and tm_mon (0 is January) in FormatHttpDate.
// The HTTP date format fixes the English names; they do not follow the locale.
constexpr std::array<std::string_view, 7> kDayNames{"Sun", "Mon", "Tue", "Wed",
                                                    "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Status line, server and date: the opening of every block but the redirect's.
std::string OpenBlock(std::string_view statusLine, std::string_view date) {
    std::string block;
    block.reserve(160);
    block.append(statusLine).append("\r\n");
    block.append(kServerLine);
    block.append("Date: ").append(date).append("\r\n");
    return block;
}

std::string TextHeaders(std::string_view type, std::uint64_t length, std::string_view date,
                        PageStatus status) {
    // Only NotFound changes the status; any other PageStatus is answered with 200.
    std::string block = OpenBlock(
        status == PageStatus::NotFound ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK", date);
    block.append("Content-Type: ").append(type).append("\r\n");
    // The double CR LF ends the header block; later lines can only be added through
    // AddHeaderLines.
    block.append("Content-Length: ").append(std::to_string(length)).append("\r\n\r\n");
    return block;
}

// Accepts space through tilde. Control bytes and every byte of a multi-byte UTF-8 sequence (0x80
// and up) fail.
bool IsPrintableAscii(unsigned char c) {
    return c >= 0x20 && c < 0x7F;
}

// Letters, digits and these marks pass through a filename* value as they are; any other byte is
// percent-encoded by ExtendedFileName.
bool IsAttrChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The exact bytes of a file name as a filename* value: "UTF-8''" and the
// bytes, percent-encoded where they are no attribute characters.
std::string ExtendedFileName(std::string_view name) {
    std::string value = "UTF-8''";
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsAttrChar(c)) {
            value += ch;
        } else {
            // The buffer holds three characters plus the terminator, as in %XX. Example: a space
            // (0x20) becomes "%20", and the two UTF-8 bytes of é (0xC3 0xA9) become "%C3%A9".
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            value += escaped;
        }
    }
    return value;
}

// The disposition line of a download. The quoted name keeps only printable
// ASCII so that no name can end the header early; the exact bytes go in the
// percent-encoded form when the plain one had to give some up.
std::string ClassicDispositionLine(std::string_view name) {
    std::string quoted;
    bool plain = true;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        // Each non-printable byte becomes its own underscore, so a two-byte UTF-8 character leaves
        // two here, where DispositionLine leaves one.
        if (!IsPrintableAscii(c)) {
            plain = false;
            quoted += '_';
            continue;
        }
        // Quote and backslash are escaped, not replaced, so the name stays plain and needs no
        // filename*.
        if (ch == '"' || ch == '\\') quoted += '\\';
        quoted += ch;
    }
    std::string line = "Content-Disposition: Attachment;filename=\"" + quoted + "\"";
    // Example: "a b.mp3" stays plain and gets only filename. "é.mp3" gives filename="__.mp3" plus
    // filename*=UTF-8''%C3%A9.mp3.
    if (!plain) {
        line += ";filename*=" + ExtendedFileName(name);
    }
    line += "\r\n";
    return line;
}

// These kinds are sent as application/download. The extension must already be lowered, as
// ExtensionOf does.
bool IsDownloadKind(std::string_view extension) {
    constexpr std::array<std::string_view, 19> kDownloadKinds{
        "mp3",  "avi", "mid", "wav", "rmi",  "wmv", "wma", "asf", "asx", "mpg",
        "mpeg", "mov", "rm",  "ram", "rmvb", "pdf", "doc", "xls", "mdb"};
    for (const std::string_view kind : kDownloadKinds) {
        if (kind == extension) return true;
    }
    return false;
}

// The extension of a path, folded: real names keep their letter case.
std::string ExtensionOf(std::string_view localPath) {
    // rfind takes the last dot, so "a.tar.gz" gives "gz". With no dot at all, the whole path,
    // lowered, is used as the extension.
    const std::size_t dot = localPath.rfind('.');
    return AsciiLowered(dot == std::string_view::npos ? localPath : localPath.substr(dot + 1));
}

std::string_view NameOf(std::string_view localPath) {
    // Only '/' separates folders; with none, the whole path is the name.
    const std::size_t slash = localPath.rfind('/');
    return slash == std::string_view::npos ? localPath : localPath.substr(slash + 1);
}

// The type of a file by its extension, as the fixed table or the system's
// database gives it.
std::string ContentTypeOf(const std::string& extension, const MimeTypes& types) {
    // These fixed answers win over the system database. text/html and text/css also skip the
    // charset step below.
    if (extension == "gif") return "image/gif";
    if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
    if (extension == "zip") return "application/x-zip-compressed";
    if (extension == "css") return "text/css";
    if (extension == "htm" || extension == "html") return "text/html";
    std::string type = LookupContentType(extension, types);
    // An extension the database does not know is served as opaque bytes.
    if (type.empty()) type = "application/octet-stream";
    // Plain text on this system is UTF-8; a browser would read it as
    // windows-1252. (HTML and style sheets can say their own charset.)
    if (type.starts_with("text/") && type != "text/html" && type != "text/css" &&
        type.find(';') == std::string::npos) {
        type += "; charset=utf-8";
    }
    return type;
}

// The type line(s) of a download, chosen by the path's extension.
std::string TypeLines(std::string_view localPath, const MimeTypes& types) {
    const std::string extension = ExtensionOf(localPath);
    // Download kinds get a disposition and a fixed type; every other kind gets only a Content-Type
    // line.
    if (IsDownloadKind(extension)) {
        return ClassicDispositionLine(NameOf(localPath)) + "Content-Type: application/download\r\n";
    }
    return "Content-Type: " + ContentTypeOf(extension, types) + "\r\n";
}

// What a browser shows by itself rather than saves.
bool IsPreviewable(std::string_view type) {
    // starts_with on "text/plain" also matches the charset-suffixed form that ContentTypeOf
    // produces.
    return type.starts_with("image/") || type.starts_with("video/") || type.starts_with("audio/") ||
           type == "application/pdf" || type.starts_with("text/plain");
}

}  // namespace

std::string DispositionLine(std::string_view kind, std::string_view name) {
    std::string line = "Content-Disposition: ";
    line.append(kind).append("; filename=\"");
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        // UTF-8 continuation bytes (10xxxxxx) are dropped, and the lead byte fails the printable
        // test, so each UTF-8 character leaves exactly one '_'.
        if ((c & 0xC0) == 0x80) continue;  // one stand-in per UTF-8 character
        // Unlike the classic line, '%' and the quote are replaced rather than escaped, keeping the
        // quoted text free of escapes.
        const bool safe = IsPrintableAscii(c) && ch != '"' && ch != '\\' && ch != '%';
        line += safe ? ch : '_';
    }
    // filename* is always added here, even for a plain ASCII name.
    line += "\"; filename*=" + ExtendedFileName(name) + "\r\n";
    return line;
}

namespace {

std::string ModernTypeLines(std::string_view localPath, const MimeTypes& types, bool saveAs) {
    const std::string type = ContentTypeOf(ExtensionOf(localPath), types);
    const std::string typeLine = "Content-Type: " + type + "\r\n";
    // Saved under its real type: the browser names the file by it.
    if (saveAs) return DispositionLine("attachment", NameOf(localPath)) + typeLine;
    // Previewable types are shown inline under their real type. The rest fall back to the classic
    // lines: download kinds such as doc or xls become application/download, and others get their
    // type with no disposition.
    if (IsPreviewable(type)) return DispositionLine("inline", NameOf(localPath)) + typeLine;
    return TypeLines(localPath, types);
}

}  // namespace

std::string FormatHttpDate(std::time_t moment) {
    std::tm utc{};
    // gmtime_r writes into this local struct only; a moment it cannot convert gives an empty date.
    if (gmtime_r(&moment, &utc) == nullptr) return {};
    // Keeps the table lookups below inside their arrays.
    if (utc.tm_wday < 0 || utc.tm_wday > 6 || utc.tm_mon < 0 || utc.tm_mon > 11) return {};
    char text[64];
    // The day of the month is not zero-padded: 3 February prints as "3 Feb", as in the header's
    // example.
    std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d GMT",
                  kDayNames[static_cast<std::size_t>(utc.tm_wday)].data(), utc.tm_mday,
                  kMonthNames[static_cast<std::size_t>(utc.tm_mon)].data(), utc.tm_year + 1900,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string FormatHttpDate() {
    return FormatHttpDate(std::time(nullptr));
}

std::string BuildPageHeaders(std::uint64_t length, std::string_view date, PageStatus status) {
    // Generated pages are UTF-8; without saying so, browsers read them (and
    // encode the forms on them) as windows-1252.
    return TextHeaders(kPageType, length, date, status);
}

std::string WrapPage(std::string_view body, std::string_view date, PageStatus status) {
    // The body's byte count becomes Content-Length, so the body must already be the UTF-8 that is
    // sent.
    std::string answer = BuildPageHeaders(WireLength(body), date, status);
    answer.reserve(answer.size() + body.size());
    answer.append(body);
    return answer;
}

std::string BuildStyleHeaders(std::uint64_t length, std::string_view date) {
    return TextHeaders("text/css", length, date, PageStatus::Ok);
}

std::string CacheHeaderLines(const CacheHeaders& cache) {
    std::string lines;
    if (!cache.cacheControl.empty())
        lines.append("Cache-Control: ").append(cache.cacheControl).append("\r\n");
    if (!cache.etag.empty()) lines.append("ETag: ").append(cache.etag).append("\r\n");
    if (!cache.lastModified.empty())
        lines.append("Last-Modified: ").append(cache.lastModified).append("\r\n");
    return lines;
}

std::string AddHeaderLines(std::string_view answer, std::string_view lines) {
    // Only the first empty line counts, so CR LF CR LF inside a body is never touched.
    const std::size_t end = answer.find("\r\n\r\n");
    // Without an empty line there is no header block to add to.
    if (end == std::string_view::npos) return std::string(answer);
    std::string result;
    result.reserve(answer.size() + lines.size());
    // The split falls after the CR LF of the last header line, so the new lines go before the
    // closing empty line. Example: "A\r\n\r\nbody" with "B\r\n" gives "A\r\nB\r\n\r\nbody". Each
    // added line must end in CR LF itself.
    result.append(answer.substr(0, end + 2)).append(lines).append(answer.substr(end + 2));
    return result;
}

std::string WithDate(std::string_view block, std::string_view date) {
    // The leading CR LF makes the match start a line, so a value that merely contains "Date: " is
    // not taken.
    constexpr std::string_view kDateLine = "\r\nDate: ";
    const std::size_t headerEnd = block.find("\r\n\r\n");
    const std::size_t line = block.find(kDateLine);
    // A Date line found only in the body leaves the text unchanged. When no empty line exists,
    // headerEnd is npos and any Date line found is replaced.
    if (line == std::string_view::npos || line >= headerEnd) return std::string(block);
    const std::size_t valueStart = line + kDateLine.size();
    const std::size_t valueEnd = block.find("\r\n", valueStart);
    std::string result(block.substr(0, valueStart));
    // Everything from the CR LF that ended the old value onward is kept, so the line's terminator
    // and all later lines survive.
    result.append(date).append(block.substr(valueEnd));
    return result;
}

// There is no Content-Type or Content-Length: a 304 carries no body, only the caching lines the
// full answer would carry.
std::string BuildNotModified(const CacheHeaders& cache, std::string_view date) {
    std::string block = OpenBlock("HTTP/1.1 304 Not Modified", date);
    block.append(CacheHeaderLines(cache)).append("\r\n");
    return block;
}

std::string BuildFileHeaders(std::string_view localPath, std::uint64_t fileSize,
                             std::optional<ByteSpan> part, const MimeTypes& types,
                             std::string_view date) {
    return BuildFileHeaders(localPath, fileSize, part, types, date, FileHeaderOptions{});
}

std::string BuildFileHeaders(std::string_view localPath, std::uint64_t fileSize,
                             std::optional<ByteSpan> part, const MimeTypes& types,
                             std::string_view date, const FileHeaderOptions& options) {
    // A requested part makes the answer 206 with the span below; otherwise it is 200 for the whole
    // file.
    std::string block = OpenBlock(part ? "HTTP/1.1 206 Partial content" : "HTTP/1.1 200 OK", date);
    block.append(options.modern ? ModernTypeLines(localPath, types, options.saveAs)
                                : TypeLines(localPath, types));
    // Every file answer advertises byte ranges, so clients know they may ask for parts.
    block.append("Accept-Ranges: bytes\r\n");
    if (part) {
        // The bounds are inclusive. Example: bytes 0-99 of a 1000-byte file give "bytes 0-99/1000"
        // and Content-Length 100.
        block.append("Content-Range: bytes ")
            .append(std::to_string(part->first))
            .append("-")
            .append(std::to_string(part->last))
            .append("/")
            .append(std::to_string(fileSize))
            .append("\r\n");
    }
    const std::uint64_t length = part ? part->Length() : fileSize;
    block.append("Content-Length: ").append(std::to_string(length)).append("\r\n");
    // The caching lines come last, and the extra CR LF closes the block; the caller sends the
    // body.
    block.append(CacheHeaderLines(options.cache)).append("\r\n");
    return block;
}

std::string BuildRangeNotSatisfiable(std::uint64_t fileSize, std::string_view date) {
    std::string block = OpenBlock("HTTP/1.1 416 Range Not Satisfiable", date);
    block.append("Content-Range: bytes */").append(std::to_string(fileSize)).append("\r\n");
    block.append("Content-Length: 0\r\n\r\n");
    return block;
}

namespace {

// A short answer that says what went wrong, in a page of its own.
std::string BuildErrorAnswer(std::string_view statusLine, std::string_view title,
                             std::string_view text, std::string_view extraHeaders,
                             std::string_view date) {
    // The title and text go in unescaped; every caller here passes fixed text.
    std::string body = "<html><body><h1>";
    body.append(title).append("</h1>").append(text).append("</body></html>");
    std::string block = OpenBlock(statusLine, date);
    block.append("Content-Type: ").append(kPageType).append("\r\n");
    block.append("Content-Length: ").append(std::to_string(WireLength(body))).append("\r\n");
    // extraHeaders must end with its own CR LF. The CR LF appended here is the empty line that
    // closes the block, so an empty extraHeaders still gives a valid block.
    block.append(extraHeaders).append("\r\n");
    block.append(body);
    return block;
}

}  // namespace

std::string BuildServiceUnavailable(std::string_view date) {
    return BuildErrorAnswer("HTTP/1.1 503 Service Unavailable", "Service Unavailable",
                            "Too many visitors are waiting for this page. Please try again in a "
                            "moment.",
                            "Retry-After: 2\r\n", date);
}

std::string BuildMethodNotAllowed(std::string_view allow, std::string_view date) {
    return BuildErrorAnswer("HTTP/1.1 405 Method Not Allowed", "Method Not Allowed",
                            "This address does not take what was sent; nothing was stored.",
                            "Allow: " + std::string(allow) + "\r\n", date);
}

// Same status as BuildServiceUnavailable, but with a longer Retry-After and different page text.
std::string BuildServerBusy(std::string_view date) {
    return BuildErrorAnswer("HTTP/1.1 503 Service Unavailable", "Service Unavailable",
                            "Too many visitors at once. Please try again in a moment.",
                            "Retry-After: 5\r\n", date);
}

std::string BuildHeaderFieldsTooLarge(std::string_view date) {
    return BuildErrorAnswer("HTTP/1.1 431 Request Header Fields Too Large",
                            "Request Header Fields Too Large",
                            "The request is longer than this server reads.", "", date);
}

std::string BuildRedirect(std::string_view location, std::string_view date) {
    // Encoded, a name cannot break the header line or the link's quotes.
    const std::string encoded = UrlEncodePath(location);
    const std::string body =
        "<head><title>Document Moved</title></head><body><h1>Object Moved</h1>This document may "
        "be found <a HREF=\"" +
        encoded + "\">here</a></body>";
    // This block is built by hand rather than with OpenBlock, so its lines come in their own
    // order. It still carries the same Server, Connection and Date lines.
    std::string answer = "HTTP/1.1 301 Moved Permanently\r\n";
    answer.append("Content-Length: ").append(std::to_string(WireLength(body))).append("\r\n");
    answer.append("Content-Type: ").append(kPageType).append("\r\n");
    answer.append("Location: ").append(encoded).append("\r\n");
    answer.append(kServerLine);
    answer.append("Date: ").append(date).append("\r\n\r\n");
    answer.append(body);
    return answer;
}

std::string LookupContentType(std::string_view extension, const MimeTypes& types) {
    // Blanks are trimmed and one leading dot is dropped, so " .txt " and "txt" look up the same.
    // The letter case is left as given.
    extension = TrimBlanks(extension);
    if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    return types.Lookup(extension);
}

}  // namespace tarnbrook
