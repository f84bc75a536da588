// The machine's IPv6 addresses that can be told to friends, in the order a
// friend should try them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnbrook {

// Address flags as the kernel reports them (linux/if_addr.h).
inline constexpr unsigned kIpv6Temporary = 0x01;
inline constexpr unsigned kIpv6DadFailed = 0x08;
inline constexpr unsigned kIpv6Deprecated = 0x20;
inline constexpr unsigned kIpv6Tentative = 0x40;

struct Ipv6Address {
    std::string text;  // compressed form, "2001:db8::1"
    unsigned flags = 0;
};

enum class Ipv6Kind { Global, UniqueLocal, LinkLocal, Loopback, Other };
// Other: unspecified, multicast, IPv4-mapped and text that is no address.
Ipv6Kind ClassifyIpv6(std::string_view text);

// One line of /proc/net/if_inet6: 32 hex digits, interface index, prefix
// length, scope, flags and interface name.
std::optional<Ipv6Address> ParseIfInet6Line(std::string_view line);

struct ShareableIpv6 {
    std::string text;
    bool local = false;  // a unique local address (fc00::/7): the LAN only
};
// Global addresses first (stable before temporary, deprecated ones last), then
// unique local ones; link-local, loopback, tentative and failed addresses are
// left out, and each address comes once.
std::vector<ShareableIpv6> ShareableIpv6Addresses(const std::vector<Ipv6Address>& addresses);

// Reads the addresses now; none where the system has no IPv6.
std::vector<Ipv6Address> ReadIpv6Addresses(const std::string& path = "/proc/net/if_inet6");

}  // namespace tarnbrook
