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
// The value of the first header line whose name is exactly name (in any
// letter case), trimmed; nothing when there is none. The request line is
// never a header line; lines end at LF (a CR before it is dropped).
std::optional<std::string_view> HeaderValue(std::string_view headerBlock, std::string_view name);
// Every line of a list-valued header (name matched as above), trimmed and
// joined with ", " as one value; nothing when there is none.
std::optional<std::string> JoinedHeaderValues(std::string_view headerBlock, std::string_view name);
// The Host header's value; "" when absent.
std::string ExtractHost(std::string_view text);

// The Range header: "bytes=FIRST-[LAST]" or the suffix form "bytes=-N" (the
// last N bytes). Absent for no header or anything unreadable; last is absent
// for an open range or when the end cannot be read.
struct RangeRequest {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> last;
    std::optional<std::uint64_t> suffix;  // "bytes=-N": the last N bytes (first and last unused)
    bool operator==(const RangeRequest&) const = default;
};
std::optional<RangeRequest> ExtractRange(std::string_view text);

// The text before / after the first "?".
std::string_view StripQuery(std::string_view target);
std::string_view QueryOf(std::string_view target);
// True when one of the query's "&"-separated fields is named name (with or
// without "=value"), compared as it came, undecoded: "?download", "?a=1&download=".
bool QueryHasField(std::string_view query, std::string_view name);

// The conditional headers of a request, as they came; the decision on them
// is server/http/conditional_request.h's.
struct RequestConditions {
    std::optional<std::string> ifNoneMatch;  // all If-None-Match lines as one list
    std::optional<std::string> ifModifiedSince;
    std::optional<std::string> ifRange;
    bool operator==(const RequestConditions&) const = default;
};
RequestConditions ExtractConditions(std::string_view headerBlock);

// What a "+" stands for when decoding.
enum class PlusSign {
    Blank,  // form fields and queries
    Plus,   // paths: the URL standard keeps "+" as itself there
};

// "%XX" becomes one byte (a bad escape gives a zero byte); "+" a blank, or
// itself with PlusSign::Plus.
std::string UrlDecode(std::string_view text, PlusSign plus = PlusSign::Blank);

// The normalised URL path of a target: decoded, in the letter case it came
// with, "." components dropped; nothing when the target is refused (a ".."
// component, a zero byte, a path beginning "//"). A "+" stays a plus; with
// PlusSign::Blank it is a blank, for the lookup's second try.
std::optional<std::string> NormalizeRequestPath(std::string_view target,
                                                PlusSign plus = PlusSign::Plus);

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
    RequestConditions conditions;
    std::string host;  // the Host header's value as it came ("" without one)
};
ParsedRequest ParseRequest(std::string_view headerBlock);

}  // namespace tarnbrook
