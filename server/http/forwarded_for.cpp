/*
 * Reduces address text to one canonical form through the system's inet_pton and inet_ntop, so that
 * SameAddress and ForwardedClientAddress compare and return addresses rather than spellings.
 */
#include "server/http/forwarded_for.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>

#include "platform/ascii.h"

namespace tarnbrook {
std::optional<std::string> CanonicalAddress(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
    }
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    // inet_pton reads a zero-terminated string, which a string_view need not be.
    const std::string copy(text);
    std::array<char, INET6_ADDRSTRLEN> out{};
    in_addr v4{};
    if (::inet_pton(AF_INET, copy.c_str(), &v4) == 1) {
        ::inet_ntop(AF_INET, &v4, out.data(), out.size());
        return std::string(out.data());
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, copy.c_str(), &v6) != 1) return std::nullopt;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
        ::inet_ntop(AF_INET, &v4, out.data(), out.size());
    } else {
        ::inet_ntop(AF_INET6, &v6, out.data(), out.size());
    }
    return std::string(out.data());
}

bool SameAddress(std::string_view a, std::string_view b) {
    const auto first = CanonicalAddress(a);
    const auto second = CanonicalAddress(b);
    return first && second && *first == *second;
}

std::optional<std::string> ForwardedClientAddress(std::string_view value) {
    const auto comma = value.rfind(',');
    const std::string_view last =
        TrimBlanks(comma == std::string_view::npos ? value : value.substr(comma + 1));
    return CanonicalAddress(last);
}

}  // namespace tarnbrook
