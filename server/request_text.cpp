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

namespace {

// Calls visit(value) for every header line named name, in order, until it
// returns false.
template <typename Visit>
void ForEachHeaderValue(std::string_view headerBlock, std::string_view name, Visit visit) {
    std::size_t lineStart = headerBlock.find('\n');  // past the request line
    while (lineStart != std::string_view::npos && lineStart + 1 < headerBlock.size()) {
        ++lineStart;
        const std::size_t lineEnd = headerBlock.find('\n', lineStart);
        std::string_view line =
            headerBlock.substr(lineStart, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                            : lineEnd - lineStart);
        // A line ends at its CR as well: a bare CR never joins what follows.
        line = line.substr(0, line.find('\r'));
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && EqualsIgnoringCase(line.substr(0, colon), name)) {
            if (!visit(TrimBlanks(line.substr(colon + 1)))) return;
        }
        lineStart = lineEnd;
    }
}

std::optional<std::string> OwnedHeaderValue(std::string_view headerBlock, std::string_view name) {
    const auto value = HeaderValue(headerBlock, name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

}  // namespace

std::optional<std::string_view> HeaderValue(std::string_view headerBlock, std::string_view name) {
    std::optional<std::string_view> found;
    ForEachHeaderValue(headerBlock, name, [&](std::string_view value) {
        found = value;
        return false;
    });
    return found;
}

std::optional<std::string> JoinedHeaderValues(std::string_view headerBlock, std::string_view name) {
    std::optional<std::string> joined;
    ForEachHeaderValue(headerBlock, name, [&](std::string_view value) {
        if (!joined) {
            joined.emplace(value);
        } else {
            joined->append(", ").append(value);
        }
        return true;
    });
    return joined;
}

std::string ExtractHost(std::string_view text) {
    return std::string(HeaderValue(text, "Host").value_or(std::string_view{}));
}

std::optional<RangeRequest> ExtractRange(std::string_view text) {
    const auto value = HeaderValue(text, "Range");
    if (!value || !StartsWithIgnoringCase(*value, "bytes=")) return std::nullopt;
    const std::string_view spec = value->substr(6);
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view firstText = TrimBlanks(spec.substr(0, dash));
    const std::string_view tail = spec.substr(dash + 1);
    const auto comma = tail.find(',');
    if (firstText.empty()) {
        // The suffix form: the last N bytes (of several ranges, the first).
        const auto length = ParseDecimal(TrimBlanks(tail.substr(0, comma)));
        if (!length) return std::nullopt;
        RangeRequest range;
        range.suffix = *length;
        return range;
    }
    const auto first = ParseDecimal(firstText);
    if (!first) return std::nullopt;
    RangeRequest range{*first, std::nullopt, std::nullopt};
    // Of several ranges only the first offset is used, answered to the end of the file.
    if (comma != std::string_view::npos) return range;
    range.last = ParseDecimal(TrimBlanks(tail));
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

bool QueryHasField(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view field = query.substr(0, amp);
        if (field.substr(0, field.find('=')) == name) return true;
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return false;
}

RequestConditions ExtractConditions(std::string_view headerBlock) {
    RequestConditions conditions;
    conditions.ifNoneMatch = JoinedHeaderValues(headerBlock, "If-None-Match");
    conditions.ifModifiedSince = OwnedHeaderValue(headerBlock, "If-Modified-Since");
    conditions.ifRange = OwnedHeaderValue(headerBlock, "If-Range");
    return conditions;
}

std::string UrlDecode(std::string_view text, PlusSign plus) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plus == PlusSign::Blank) {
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

std::optional<std::string> NormalizeRequestPath(std::string_view target, PlusSign plus) {
    std::string_view raw = StripQuery(target);
    // An absolute target: the path starts at the first "/" after the scheme's "//".
    std::size_t hostStart = std::string_view::npos;
    if (StartsWithIgnoringCase(raw, "http://")) {
        hostStart = 7;
    } else if (StartsWithIgnoringCase(raw, "https://")) {
        hostStart = 8;
    }
    if (hostStart != std::string_view::npos) {
        const auto slash = raw.find('/', hostStart);
        raw = slash == std::string_view::npos ? std::string_view("/") : raw.substr(slash);
    }
    const std::string decoded = UrlDecode(raw, plus);
    if (decoded.find('\0') != std::string::npos) return std::nullopt;

    // Only a whole ".." component climbs; "a..b" and "x." are names. A "."
    // component names the folder it stands in. A backslash is part of a name.
    std::string path;
    path.reserve(decoded.size());
    std::size_t start = 0;
    for (;;) {
        const auto slash = decoded.find('/', start);
        const bool last = slash == std::string::npos;
        const std::string_view component =
            std::string_view(decoded).substr(start, last ? std::string::npos : slash - start);
        if (component == "..") return std::nullopt;
        if (component != ".") {
            path.append(component);
            if (!last) path.push_back('/');
        }
        if (last) break;
        start = slash + 1;
    }
    // "//x" would leave the server in a redirect to another host.
    if (path.size() > 2 && path.starts_with("//")) return std::nullopt;
    return path;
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
    request.conditions = ExtractConditions(headerBlock);
    request.host = host;
    return request;
}

}  // namespace tarnbrook
