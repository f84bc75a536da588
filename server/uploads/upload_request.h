// What a request's header block says about the body that follows it: its
// length, a continuation's Content-Range, and whether the client waits for
// "100 Continue" before sending. Pure text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/http/content_range.h"

namespace tarnbrook {

struct BodyFraming {
    enum class Kind {
        None,        // no body announced
        Length,      // Content-Length bytes
        Chunked,     // Transfer-Encoding other than identity: not taken
        Unreadable,  // a Content-Length that is no number, or two that differ
    };
    Kind kind = Kind::None;
    std::uint64_t length = 0;
    // Content-Range as it came (absent: none), and its reading (absent: unreadable).
    std::optional<std::string> rangeText;
    std::optional<ContentRange> range;
    bool expectContinue = false;  // "Expect: 100-continue"
    std::string contentType;

    bool operator==(const BodyFraming&) const = default;
};

BodyFraming ReadBodyFraming(std::string_view headerBlock);

// Whether a method sends a body the server may take (PUT, POST).
bool MethodSendsBody(std::string_view method);

// The interim answer a client that expects it waits for before its body.
inline constexpr std::string_view kContinueAnswer = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace tarnbrook
