// Addresses behind a trusted reverse proxy: the client address a proxy
// appends to X-Forwarded-For, and addresses compared as addresses rather
// than as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnbrook {

// The address in its usual text form: IPv4 dotted, IPv6 compressed and lower
// case, an IPv4-mapped IPv6 address ("::ffff:127.0.0.1") as its IPv4 form,
// brackets around IPv6 removed. Nothing when the text is no address.
std::optional<std::string> CanonicalAddress(std::string_view text);

// Whether the two texts name the same address ("::ffff:127.0.0.1" and
// "127.0.0.1" do); false when either is no address.
bool SameAddress(std::string_view a, std::string_view b);

// The client address of an X-Forwarded-For value: its last element, the one
// the nearest proxy appended, in canonical form. Nothing when that element
// is no address (the peer's own address is then kept).
std::optional<std::string> ForwardedClientAddress(std::string_view value);

}  // namespace tarnbrook
