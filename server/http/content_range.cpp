/*
 * Parses the Content-Range and Content-Length of an upload that continues; both go through one
 * number reader that trims blanks and takes only plain decimal digits.
 */
#include "server/http/content_range.h"

#include <charconv>

#include "platform/ascii.h"

namespace tarnbrook {
namespace {

std::optional<std::uint64_t> Number(std::string_view text) {
    text = TrimBlanks(text);
    if (text.empty() || text.size() > 19) return std::nullopt;  // below 2^63
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole trimmed text must be digits: "12x" or "1 2" fails.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<ContentRange> ParseContentRange(std::string_view value) {
    value = TrimBlanks(value);
    if (value.size() < 6 || !EqualsIgnoringCase(value.substr(0, 5), "bytes") ||
        (value[5] != ' ' && value[5] != '\t')) {
        return std::nullopt;
    }
    value.remove_prefix(6);
    const std::size_t dash = value.find('-');
    const std::size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
        return std::nullopt;
    }
    const auto first = Number(value.substr(0, dash));
    const auto last = Number(value.substr(dash + 1, slash - dash - 1));
    const auto total = Number(value.substr(slash + 1));
    // An inclusive span inside the total: "bytes 0-99/200" gives 0, 99 and 200; "bytes 0-200/200"
    // fails because 200 is not below 200, and a total of 0 never passes.
    if (!first || !last || !total || *first > *last || *last >= *total) return std::nullopt;
    return ContentRange{*first, *last, *total};
}

std::optional<std::uint64_t> ParseContentLength(std::string_view value) {
    return Number(value);
}

}  // namespace tarnbrook
