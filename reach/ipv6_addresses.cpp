/*
 * Reads the lines of /proc/net/if_inet6 into address texts with kernel flags, sorts each address
 * into a kind by its leading bits, and ranks the shareable ones. ReadIpv6Addresses feeds
 * ParseIfInet6Line. Its results go to ShareableIpv6Addresses, which uses ClassifyIpv6 to keep only
 * global and unique local addresses.
 */
#include "reach/ipv6_addresses.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarnbrook {

Ipv6Kind ClassifyIpv6(std::string_view text) {
    in6_addr parsed{};
    if (::inet_pton(AF_INET6, std::string(text).c_str(), &parsed) != 1) return Ipv6Kind::Other;
    const unsigned char* b = parsed.s6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&parsed)) return Ipv6Kind::Loopback;
    // fe80::/10: the first byte is 0xfe and the top two bits of the second are 10.
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return Ipv6Kind::LinkLocal;
    // fc00::/7 takes both fc and fd as the first byte.
    if ((b[0] & 0xfe) == 0xfc) return Ipv6Kind::UniqueLocal;
    // 2000::/3 holds every global unicast address handed out.
    if ((b[0] & 0xe0) == 0x20) return Ipv6Kind::Global;
    // IPv4-mapped addresses begin with zero bytes and land here.
    return Ipv6Kind::Other;
}

std::optional<Ipv6Address> ParseIfInet6Line(std::string_view line) {
    std::istringstream fields{std::string(line)};
    std::string hex, index, prefix, scope, flags, name;
    // All six fields must be present; a flags field of at most eight hex digits fits in unsigned.
    if (!(fields >> hex >> index >> prefix >> scope >> flags >> name) || hex.size() != 32 ||
        flags.size() > 8) {
        return std::nullopt;
    }
    const auto isHex = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(),
                           [](unsigned char c) { return std::isxdigit(c) != 0; });
    };
    // Checking the digits first keeps stoul from throwing on a malformed line.
    if (!isHex(hex) || !isHex(flags)) return std::nullopt;
    in6_addr address{};
    for (std::size_t i = 0; i < 16; ++i) {
        // Each pair of digits is one byte, in order: "20010db8" gives 0x20, 0x01, 0x0d, 0xb8.
        address.s6_addr[i] =
            static_cast<unsigned char>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    }
    const unsigned long flagBits = std::stoul(flags, nullptr, 16);
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &address, text, sizeof text);
    return Ipv6Address{text, static_cast<unsigned>(flagBits)};
}

std::vector<ShareableIpv6> ShareableIpv6Addresses(const std::vector<Ipv6Address>& addresses) {
    // Rank: 0 stable global, 1 temporary global, 2 and 3 the same deprecated, 4 unique
    // local, 5 deprecated unique local; stable_sort keeps the system's order within a rank.
    struct Ranked {
        int rank;
        ShareableIpv6 address;
    };
    std::vector<Ranked> ranked;
    for (const auto& a : addresses) {
        // Tentative and failed addresses are dropped whatever their kind.
        if (a.flags & (kIpv6Tentative | kIpv6DadFailed)) continue;
        const Ipv6Kind kind = ClassifyIpv6(a.text);
        if (kind != Ipv6Kind::Global && kind != Ipv6Kind::UniqueLocal) continue;
        const bool seen = std::any_of(ranked.begin(), ranked.end(),
                                      [&](const Ranked& r) { return r.address.text == a.text; });
        // When an address is listed more than once, the first occurrence wins, with its flags.
        if (seen) continue;
        int rank = kind == Ipv6Kind::Global ? ((a.flags & kIpv6Temporary) ? 1 : 0) : 4;
        // A deprecated global address moves two ranks, past both fresh global ones: a temporary
        // deprecated one (flags 0x21) gets 1 + 2 = 3.
        if (a.flags & kIpv6Deprecated) rank += kind == Ipv6Kind::Global ? 2 : 1;
        ranked.push_back({rank, {a.text, kind == Ipv6Kind::UniqueLocal}});
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Ranked& x, const Ranked& y) { return x.rank < y.rank; });
    std::vector<ShareableIpv6> result;
    for (auto& r : ranked) result.push_back(std::move(r.address));
    return result;
}

std::vector<Ipv6Address> ReadIpv6Addresses(const std::string& path) {
    std::ifstream file(path);
    std::vector<Ipv6Address> addresses;
    std::string line;
    // A file that cannot be opened yields no lines, and lines that do not parse are skipped.
    while (std::getline(file, line)) {
        if (auto parsed = ParseIfInet6Line(line)) addresses.push_back(std::move(*parsed));
    }
    return addresses;
}

}  // namespace tarnbrook
