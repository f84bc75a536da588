// What the router's Internet (external) IPv4 address says about reaching the
// share from outside.
#pragma once

#include <string_view>

namespace tarnbrook {

enum class ExternalAddressKind {
    Public,          // reachable from the Internet once the port is open
    Private,         // 10/8, 172.16/12, 192.168/16: another router stands in front
    ProviderShared,  // 100.64.0.0/10: the provider's carrier-grade NAT
    Unusable,        // none at all: not an address, 0.0.0.0/8, loopback, link-local, multicast
};

ExternalAddressKind ClassifyExternalAddress(std::string_view ipv4);

}  // namespace tarnbrook
