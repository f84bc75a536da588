/*
 * Reads a request's header block into a BodyFraming: content type, Expect, Content-Range, and how
 * the body's length is given. Any Transfer-Encoding other than identity wins over Content-Length.
 * Repeated Content-Length values must all agree.
 */
#include "server/uploads/upload_request.h"

#include "platform/ascii.h"
#include "server/request_text.h"

namespace tarnbrook {

BodyFraming ReadBodyFraming(std::string_view headerBlock) {
    BodyFraming framing;
    if (auto type = HeaderValue(headerBlock, "Content-Type")) framing.contentType = *type;
    if (auto expect = HeaderValue(headerBlock, "Expect"))
        framing.expectContinue = EqualsIgnoringCase(*expect, "100-continue");
    // rangeText is kept even when parsing fails, so callers can tell an unreadable range
    // (rangeText set, range empty) from no range at all.
    if (auto range = HeaderValue(headerBlock, "Content-Range")) {
        framing.rangeText = std::string(*range);
        framing.range = ParseContentRange(*range);
    }
    // A transfer coding hides the length: such a body is refused, whatever
    // Content-Length says beside it.
    if (auto coding = JoinedHeaderValues(headerBlock, "Transfer-Encoding");
        coding && !EqualsIgnoringCase(TrimBlanks(*coding), "identity")) {
        framing.kind = BodyFraming::Kind::Chunked;
        return framing;
    }
    // Repeated lines (or one list) must all name the same length.
    auto lengths = JoinedHeaderValues(headerBlock, "Content-Length");
    if (!lengths) return framing;
    std::optional<std::uint64_t> length;
    std::string_view rest = *lengths;
    // Each comma-separated value is parsed in turn. "10, 10" gives Length 10, while "10, 12" or
    // "10, x" gives Unreadable.
    while (true) {
        const std::size_t comma = rest.find(',');
        const auto value = ParseContentLength(rest.substr(0, comma));
        if (!value || (length && *length != *value)) {
            framing.kind = BodyFraming::Kind::Unreadable;
            return framing;
        }
        length = value;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    framing.kind = BodyFraming::Kind::Length;
    framing.length = *length;
    return framing;
}

bool MethodSendsBody(std::string_view method) {
    return method == "PUT" || method == "POST";
}

}  // namespace tarnbrook
