// Where a plain HTTP request goes when the port speaks HTTPS: the same host
// and target over https, so typed addresses and old links keep working.
#pragma once

#include <string>
#include <string_view>

namespace tarnbrook {

// "https://" + the host the visitor asked for + the target. host is the Host
// header as it came; one that is not a plain name or address (with an
// optional port) is replaced by fallback, the address and port the visitor
// reached. A target that is not a path (absolute or "*") becomes "/". Bytes
// that may not stand in a URL are percent-encoded, so the value is safe in a
// header line and in a page's link.
std::string HttpsLocation(std::string_view host, std::string_view fallback,
                          std::string_view target);

// The complete 308 answer that sends a visitor to location (HttpsLocation's).
std::string BuildHttpsRedirect(std::string_view location, std::string_view date);

}  // namespace tarnbrook
