/*
 * Sorts a dotted IPv4 text into the four kinds by prefix tests on its host-order value, testing
 * unusable ranges before private and shared ones.
 */
#include "reach/external_address.h"

#include <arpa/inet.h>

#include <cstdint>
#include <string>

namespace tarnbrook {

ExternalAddressKind ClassifyExternalAddress(std::string_view ipv4) {
    in_addr parsed{};
    const std::string text(ipv4);
    if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return ExternalAddressKind::Unusable;
    const std::uint32_t a = ntohl(parsed.s_addr);
    const auto in = [a](std::uint32_t network, int bits) {
        return (a >> (32 - bits)) == (network >> (32 - bits));
    };
    if (in(0x00000000, 8) || in(0x7F000000, 8) || in(0xA9FE0000, 16) || a >= 0xE0000000) {
        return ExternalAddressKind::Unusable;
    }
    if (in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16)) {
        return ExternalAddressKind::Private;
    }
    if (in(0x64400000, 10)) return ExternalAddressKind::ProviderShared;
    return ExternalAddressKind::Public;
}

}  // namespace tarnbrook
