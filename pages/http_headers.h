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

// Header block of a download of the file at localPath (its size fileSize).
// With a part: "206 Partial content", the part's length and its Content-Range.
std::string BuildFileHeaders(std::string_view localPath, std::uint64_t fileSize,
                             std::optional<ByteSpan> part, const MimeTypes& types,
                             std::string_view date);
// Complete 416 answer for a range that starts at or past the end of the file.
std::string BuildRangeNotSatisfiable(std::uint64_t fileSize, std::string_view date);
// Complete 503 answer for a visitor who should come back shortly: a short
// page, "Retry-After: 2" and "Connection: close".
std::string BuildServiceUnavailable(std::string_view date);
// The answer to a visitor beyond the connection limits (503, Retry-After).
std::string BuildServerBusy(std::string_view date);
// The answer to a request whose header block is over the size guard.
std::string BuildHeaderFieldsTooLarge(std::string_view date);
// Complete 301 answer; location is a decoded URL path, encoded here for the header.
std::string BuildRedirect(std::string_view location, std::string_view date);
// Content type registered for an extension ("txt" or ".txt"), "" when none.
std::string LookupContentType(std::string_view extension, const MimeTypes& types);

}  // namespace tarnbrook
