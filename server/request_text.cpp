#include "server/request_text.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/ascii.h"

namespace tarnbrook {
namespace {

// Only plain decimal digits; a sign, blanks inside or an overflow give nothing.
std::optional<std::uint64_t> ParseDecimal(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

void ReplaceAllInPlace(std::string& text, std::string_view find, std::string_view replacement) {
    std::string result;
    std::size_t from = 0;
    for (auto at = text.find(find); at != std::string::npos; at = text.find(find, from)) {
        result.append(text, from, at - from);
        result.append(replacement);
        from = at + find.size();
    }
    result.append(text, from, std::string::npos);
    text = std::move(result);
}

// A header line may be ended by the client with CR LF or, typed by hand, a bare LF.
// Returns the offset just past the first empty line, or npos.
std::size_t FindHeaderEnd(std::string_view text) {
    for (auto lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', lf + 1)) {
        if (lf + 1 < text.size() && text[lf + 1] == '\n') return lf + 2;
        if (lf + 2 < text.size() && text[lf + 1] == '\r' && text[lf + 2] == '\n') return lf + 3;
    }
    return std::string_view::npos;
}

}  // namespace

std::string ExtractTarget(std::string_view text) {
    const auto firstBlank = text.find(' ');
    if (firstBlank == std::string_view::npos) return {};
    const auto secondBlank = text.find(' ', firstBlank + 1);
    if (secondBlank == std::string_view::npos) return {};
    return std::string(text.substr(firstBlank + 1, secondBlank - firstBlank - 1));
}

std::string ExtractHost(std::string_view text) {
    constexpr std::string_view kName = "Host: ";
    const auto at = text.find(kName);
    // A Host line is never the request line: it starts at the 5th character or later.
    if (at == std::string_view::npos || at < 4) return {};
    const auto valueStart = at + kName.size();
    // The line ends at CR or LF: a hand-typed request may end its lines with LF alone.
    const auto lineEnd = text.find_first_of("\r\n", valueStart);
    if (lineEnd == std::string_view::npos || lineEnd == valueStart) return {};
    return std::string(TrimBlanks(text.substr(valueStart, lineEnd - valueStart)));
}

std::optional<RangeRequest> ExtractRange(std::string_view text) {
    constexpr std::string_view kName = "Range: bytes=";
    const auto at = FindIgnoringCase(text, kName);
    if (at == std::string_view::npos) return std::nullopt;
    const auto rest = text.substr(at + kName.size());
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = ParseDecimal(TrimBlanks(rest.substr(0, dash)));
    if (!first) return std::nullopt;

    RangeRequest range{*first, std::nullopt};
    const auto tail = rest.substr(dash + 1);
    const auto stop = tail.find_first_of("\r\n,");
    // Of several ranges only the first offset is used, answered to the end of the file.
    if (stop != std::string_view::npos && tail[stop] == ',') return range;
    range.last = ParseDecimal(TrimBlanks(tail.substr(0, stop)));
    if (range.last && *range.last < range.first) return std::nullopt;
    return range;
}

std::string_view StripQuery(std::string_view target) {
    return target.substr(0, target.find('?'));
}

std::string_view QueryOf(std::string_view target) {
    const auto mark = target.find('?');
    return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

std::string UrlDecode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%') {
            // The escape takes the next two characters (fewer at the end of the
            // text); anything that is not hexadecimal gives a zero byte.
            const auto digits = text.substr(i + 1, 2);
            int value = 0;
            for (const char d : digits) {
                const int v = HexDigitValue(d);
                if (v < 0) {
                    value = 0;
                    break;
                }
                value = value * 16 + v;
            }
            bytes.push_back(static_cast<char>(value));
            i += digits.size();
        } else {
            bytes.push_back(c);
        }
    }
    return bytes;
}

std::optional<std::string> NormalizeRequestPath(std::string_view target) {
    std::string p(StripQuery(target));
    for (char& c : p) c = AsciiLower(c);
    // Lower-casing comes first, so a letter written as an escape keeps its case.
    p = UrlDecode(p);
    if (p.find('\0') != std::string::npos) return std::nullopt;
    while (p.find("..") != std::string::npos) ReplaceAllInPlace(p, "..", "");
    for (char& c : p) {
        if (c == '\\') c = '/';
    }
    if (p.size() > 2 && p.starts_with("//")) return std::nullopt;
    if (p.ends_with('.')) p.pop_back();
    if (p.ends_with("./")) p.replace(p.size() - 2, 2, "/");

    // An absolute target: the path starts at the first "/" after the scheme's "//".
    std::size_t hostStart = std::string::npos;
    if (p.starts_with("http:")) {
        hostStart = 7;
    } else if (p.starts_with("https:")) {
        hostStart = 8;
    }
    if (hostStart != std::string::npos) {
        const auto slash = p.find('/', hostStart);
        p = slash == std::string::npos ? std::string("/") : p.substr(slash);
        // The same refusal as above: "//x" would leave the server in a redirect.
        if (p.size() > 2 && p.starts_with("//")) return std::nullopt;
    }
    return p;
}

RequestProgress AssessRequest(std::string_view received, std::size_t* headerEnd) {
    constexpr std::string_view kUploadPrefix = "post /upload2.htm";
    const std::size_t limit = StartsWithIgnoringCase(received, kUploadPrefix)
                                  ? kUploadRequestSizeLimit
                                  : kRequestSizeLimit;
    // The header block must end within the limit; bytes past it need no search.
    const auto end = FindHeaderEnd(received.substr(0, limit));
    if (end != std::string_view::npos) {
        if (headerEnd != nullptr) *headerEnd = end;
        return RequestProgress::Complete;
    }
    return received.size() > limit ? RequestProgress::TooLong : RequestProgress::NeedMore;
}

ParsedRequest ParseRequest(std::string_view headerBlock) {
    ParsedRequest request;
    const std::string host = ExtractHost(headerBlock);
    if (host == "127.0.0.1" || host == "127.0.0.1:80") return request;
    const auto methodEnd = headerBlock.find_first_of(" \r\n");
    request.method = std::string(headerBlock.substr(0, std::min(methodEnd, std::size_t{32})));
    request.target = ExtractTarget(headerBlock.substr(0, kRequestSizeLimit));
    auto path = NormalizeRequestPath(request.target);
    if (!path) {
        request.outcome = ParsedRequest::Outcome::NotFound;
        return request;
    }
    request.outcome = ParsedRequest::Outcome::Route;
    request.path = std::move(*path);
    request.range = ExtractRange(headerBlock);
    return request;
}

}  // namespace tarnbrook
