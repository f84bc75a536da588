// Header blocks and complete answers of the server. Pure text: the caller
// passes the date text (FormatHttpDate) so that every builder is testable.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tarnbrook {

class MimeTypes;

// "Mon, 3 Feb 2003 08:05:09 GMT" for the given moment (UTC).
std::string FormatHttpDate(std::time_t moment);
std::string FormatHttpDate();  // now

// Text goes out as UTF-8, so its length on the wire is its byte count.
inline std::uint64_t WireLength(std::string_view text) {
    return text.size();
}

enum class PageStatus { Ok, NotFound };

// Header block of an HTML page: 200 OK, or 404 Not Found for the not-found page.
std::string BuildPageHeaders(std::uint64_t length, std::string_view date,
                             PageStatus status = PageStatus::Ok);
// Headers for the body's length followed by the body: a complete answer.
std::string WrapPage(std::string_view body, std::string_view date,
                     PageStatus status = PageStatus::Ok);
std::string BuildStyleHeaders(std::uint64_t length, std::string_view date);

// Inclusive byte positions of a partial answer, counted from 0.
struct ByteSpan {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t Length() const { return last - first + 1; }
};

// Caching headers of an answer; empty members are left out.
struct CacheHeaders {
    std::string cacheControl;  // e.g. kRevalidate
    std::string etag;          // quoted
    std::string lastModified;  // an HTTP date
};
// Built-in resources may change with a new version or theme: kept a day,
// then revalidated by their ETag.
inline constexpr std::string_view kResourceCacheControl = "public, max-age=86400";
// Kept, but asked about again before every use.
inline constexpr std::string_view kRevalidate = "no-cache";

// "Cache-Control: ...", "ETag: ..." and "Last-Modified: ..." lines, each with CR LF.
std::string CacheHeaderLines(const CacheHeaders& cache);
// The answer (or header block) with lines added at the end of its header block.
std::string AddHeaderLines(std::string_view answer, std::string_view lines);
// The header block with the value of its Date line replaced by date.
std::string WithDate(std::string_view block, std::string_view date);
// Complete 304 answer: the caching headers the 200 would carry, no body.
std::string BuildNotModified(const CacheHeaders& cache, std::string_view date);

// How a download is offered beyond its type.
struct FileHeaderOptions {
    // The modern pages preview pictures, video, audio, PDF and plain text in
    // the browser (inline); the classic pages keep the classic dispositions.
    bool modern = false;
    // Modern pages: the visitor asked to save the file ("?download").
    bool saveAs = false;
    CacheHeaders cache;
};

// Header block of a download of the file at localPath (its size fileSize).
// With a part: "206 Partial content", the part's length and its Content-Range.
std::string BuildFileHeaders(std::string_view localPath, std::uint64_t fileSize,
                             std::optional<ByteSpan> part, const MimeTypes& types,
                             std::string_view date);
std::string BuildFileHeaders(std::string_view localPath, std::uint64_t fileSize,
                             std::optional<ByteSpan> part, const MimeTypes& types,
                             std::string_view date, const FileHeaderOptions& options);
// "Content-Disposition: KIND; ..." with both name forms: an ASCII fallback
// for old clients (one "_" for each character that could end or bend the
// quoted text, or is no printable ASCII) and the exact UTF-8 bytes
// percent-encoded (filename*). KIND is "inline" or "attachment".
std::string DispositionLine(std::string_view kind, std::string_view name);
// Complete 416 answer for a range that starts at or past the end of the file.
std::string BuildRangeNotSatisfiable(std::uint64_t fileSize, std::string_view date);
// Complete 503 answer for a visitor who should come back shortly: a short
// page, "Retry-After: 2" and "Connection: close".
std::string BuildServiceUnavailable(std::string_view date);
// The answer to a visitor beyond the connection limits (503, Retry-After).
std::string BuildServerBusy(std::string_view date);
// The answer to a request whose header block is over the size guard.
std::string BuildHeaderFieldsTooLarge(std::string_view date);
// The answer to a method the address does not take (405); allow lists the
// methods it does ("GET, HEAD").
std::string BuildMethodNotAllowed(std::string_view allow, std::string_view date);
// Complete 301 answer; location is a decoded URL path, encoded here for the header.
std::string BuildRedirect(std::string_view location, std::string_view date);
// Content type registered for an extension ("txt" or ".txt"), "" when none.
std::string LookupContentType(std::string_view extension, const MimeTypes& types);

}  // namespace tarnbrook
