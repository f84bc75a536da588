// The two header values the server reads. A Range must plan a part that lies
// within the file, and a Host value must be one trimmed line.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/ascii.h"
#include "server/http/byte_range.h"
#include "server/request_text.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace tarnbrook;
using fuzz::Require;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Caps at kMax instead of wrapping: an edge of kMax - 1 plus 2 gives kMax, not 0, so sizes tried
// near the top stay near it.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > kMax - b ? kMax : a + b;
}

// File sizes on both sides of every edge of the range.
std::vector<std::uint64_t> SizesAround(const RangeRequest& range) {
    // An empty file, one and two bytes, and the largest size there is.
    std::vector<std::uint64_t> sizes = {0, 1, 2, kMax};
    // With no last, first counts twice. Each edge adds edge - 1 when positive, then edge, edge + 1
    // and edge + 2: first 10 and last 20 add 9, 10, 11, 12, 19, 20, 21, 22.
    for (const std::uint64_t edge : {range.first, range.last.value_or(range.first)}) {
        if (edge > 0) sizes.push_back(edge - 1);
        for (std::uint64_t step = 0; step <= 2; ++step) sizes.push_back(SaturatingAdd(edge, step));
    }
    return sizes;
}

// The last N bytes: a span that ends at the file's end, the whole file when
// N covers it, nothing for N = 0.
void CheckSuffixPart(std::uint64_t size, const RangeRequest& range, std::string_view text) {
    // Reached only through CheckPart when the range is a suffix, so the optional holds a value.
    const std::uint64_t n = *range.suffix;
    const FilePart part = PlanFilePart(size, range);
    Require(std::holds_alternative<UnsatisfiableRange>(part) == (n == 0 || size == 0),
            "the last 0 bytes (or of an empty file) are unsatisfiable", text);
    if (const auto* span = std::get_if<ByteSpan>(&part)) {
        // Size is at least 1 here, since an empty file must have come back unsatisfiable above.
        Require(span->last == size - 1, "the last bytes end at the file's end", text);
        // For size 10 and N 3 the span must end at 9 and hold 3 bytes, so it starts at 7.
        Require(span->Length() == n, "the last N bytes are N bytes", text);
    }
    if (std::holds_alternative<WholeFile>(part)) {
        Require(n >= size, "only N at least the size gives the whole file", text);
    }
}

void CheckPart(std::uint64_t size, const RangeRequest& range, std::string_view text) {
    if (range.suffix) {
        CheckSuffixPart(size, range, text);
        return;
    }
    const FilePart part = PlanFilePart(size, range);
    // For size 5, a first of 5 is past the end; for size 6 it names the last byte.
    const bool pastEnd = range.first >= size;
    Require(std::holds_alternative<UnsatisfiableRange>(part) == pastEnd,
            "a range is unsatisfiable exactly when it starts at or past the end", text);
    if (const auto* span = std::get_if<ByteSpan>(&part)) {
        Require(span->first <= span->last, "a span is never empty", text);
        Require(span->last < size, "a span lies within the file", text);
        Require(span->first == range.first, "a span starts where the range starts", text);
        Require(!range.last || span->last <= *range.last, "a span ends by the range's end", text);
        // A span over bytes 0 to size - 1 must come back as WholeFile instead.
        Require(span->first > 0 || span->last < size - 1, "a whole file is no span", text);
    }
    if (std::holds_alternative<WholeFile>(part)) {
        Require(range.first == 0 && (!range.last || *range.last >= size - 1),
                "only a range over every byte gives the whole file", text);
    }
}

void CheckRange(std::string_view text) {
    const auto range = ExtractRange(text);
    if (!range) return;
    Require(!range->last || range->first <= *range->last, "a range never ends before it starts",
            text);
    // The same range is planned against every size near its edges, so off-by-one plans at each
    // edge show.
    for (const std::uint64_t size : SizesAround(*range)) CheckPart(size, *range, text);
}

void CheckHost(std::string_view text) {
    const std::string host = ExtractHost(text);
    // An empty result means no host was read, and there is nothing to check.
    if (host.empty()) return;
    Require(FindIgnoringCase(text, "host:") != std::string_view::npos,
            "a host comes from a Host line", text);
    Require(host.find_first_of("\r\n") == std::string::npos, "a host holds no CR or LF", text);
    Require(
        host.front() != ' ' && host.front() != '\t' && host.back() != ' ' && host.back() != '\t',
        "a host is trimmed", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    // Both checks read the same input, each looking for its own header in it.
    CheckRange(text);
    CheckHost(text);
    return 0;
}
