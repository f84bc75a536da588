// Whether a connection carries another request after this one: what the
// request asks for, whether its framing can be trusted to find where the next
// request begins, and the Connection header of the answer that says so.
// Text operations only.
#pragma once

#include <string>
#include <string_view>

namespace tarnbrook {

struct RequestPersistence {
    // The client would send another request on the connection: HTTP/1.1
    // unless it says "Connection: close", HTTP/1.0 only with "keep-alive".
    bool keep = false;
    // An HTTP/1.0 client keeps the connection only when the answer says so.
    bool saysKeepAlive = false;
};
RequestPersistence ReadPersistence(std::string_view headerBlock);

// False when the header block leaves the end of this request in doubt, so
// that nothing after it may be read as another request: a transfer coding
// (never decoded here), a Content-Length that is no number or several that
// differ, a line that ends in a bare LF, or a header folded onto the next line.
bool FramingIsTrustworthy(std::string_view headerBlock);

// What the connection does after an answer.
enum class AfterAnswer {
    Close,      // "Connection: close"
    Keep,       // no Connection header (HTTP/1.1's default)
    KeepAlive,  // "Connection: keep-alive" (an HTTP/1.0 client)
};
// The answer with its header block's Connection line made to say that. The
// bytes after the header block are left as they are.
std::string WithConnectionHeader(std::string answer, AfterAnswer after);

}  // namespace tarnbrook
