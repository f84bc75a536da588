/*
 * Checks ClassifyExternalAddress at the edges of each IPv4 range: the private ranges 10/8,
 * 172.16/12 and 192.168/16, the provider-shared 100.64/10, the unusable addresses (zero, loopback,
 * link-local, multicast, broadcast), and text that is not exactly a dotted IPv4 address.
 */
#include "reach/external_address.h"

#include <gtest/gtest.h>

namespace tarnbrook {
namespace {

TEST(ExternalAddressTest, RangesAtTheirEdges) {
    using K = ExternalAddressKind;
    const std::pair<const char*, K> cases[] = {
        {"203.0.113.7", K::Public},
        {"8.8.8.8", K::Public},
        {"10.0.0.1", K::Private},
        {"10.255.255.255", K::Private},
        {"11.0.0.1", K::Public},
        {"172.15.255.255", K::Public},
        {"172.16.0.1", K::Private},
        {"172.31.255.255", K::Private},
        {"172.32.0.0", K::Public},
        {"192.168.1.1", K::Private},
        {"192.169.0.1", K::Public},
        // The provider's shared space, 100.64.0.0/10: 100.64.0.0 to 100.127.255.255.
        {"100.63.255.255", K::Public},
        {"100.64.0.0", K::ProviderShared},
        {"100.100.1.2", K::ProviderShared},
        {"100.127.255.255", K::ProviderShared},
        {"100.128.0.0", K::Public},
        // No usable address at all.
        {"0.0.0.0", K::Unusable},
        {"127.0.0.1", K::Unusable},
        {"169.254.3.4", K::Unusable},
        {"224.0.0.1", K::Unusable},
        {"255.255.255.255", K::Unusable},
        {"", K::Unusable},
        {"203.0.113", K::Unusable},
        {"2001:db8::1", K::Unusable},
        {"203.0.113.7 ", K::Unusable},
    };
    for (const auto& [address, kind] : cases) {
        // The address is quoted in the failure message, so the empty string and the trailing blank
        // can be seen.
        EXPECT_EQ(ClassifyExternalAddress(address), kind) << '"' << address << '"';
    }
}

}  // namespace
}  // namespace tarnbrook
