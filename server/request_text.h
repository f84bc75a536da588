// Text operations of the request reader: no I/O, no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnbrook {

// The longest header block read, and the window searched for the target.
inline constexpr std::size_t kRequestSizeLimit = 16384;
// A request beginning "post /upload2.htm" (any case) is read on up to this size.
inline constexpr std::size_t kUploadRequestSizeLimit = 1024 * 1024;

// The second word of the request line; "" when there is no second blank.
std::string ExtractTarget(std::string_view text);
// Value of the "Host: " line (exact case), trimmed; "" when absent.
std::string ExtractHost(std::string_view text);

// A "Range: bytes=FIRST-[LAST]" line (name in any case). Absent for no line,
// a suffix range or anything unreadable; last is absent for an open range or
// when the end cannot be read.
struct RangeRequest {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> last;
    bool operator==(const RangeRequest&) const = default;
};
std::optional<RangeRequest> ExtractRange(std::string_view text);

// The text before / after the first "?".
std::string_view StripQuery(std::string_view target);
std::string_view QueryOf(std::string_view target);

// "+" becomes a blank, "%XX" one byte (a bad escape gives a zero byte).
std::string UrlDecode(std::string_view text);

// The normalised URL path of a target (lower case, decoded, ".." removed,
// backslashes as "/"), or nothing when the target is refused.
std::optional<std::string> NormalizeRequestPath(std::string_view target);

// Where the bytes received so far stand.
enum class RequestProgress {
    NeedMore,  // the header block has not ended yet
    Complete,  // the header block ended (empty line)
    TooLong,   // over the size limit: ignored, no answer
};
// headerEnd receives the length of the header block when it is complete.
RequestProgress AssessRequest(std::string_view received, std::size_t* headerEnd = nullptr);

// What the reader makes of a complete header block.
struct ParsedRequest {
    enum class Outcome {
        Refused,   // a request to the loopback host itself: closed unanswered
        NotFound,  // the target was refused: the not-found page
        Route,     // hand the path to the router
    };
    Outcome outcome = Outcome::Refused;
    std::string method;
    std::string target;
    std::string path;
    std::optional<RangeRequest> range;
};
ParsedRequest ParseRequest(std::string_view headerBlock);

}  // namespace tarnbrook
