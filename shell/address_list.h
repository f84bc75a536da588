// The share's URLs: this computer's IPv4 addresses, from its host name and
// its network interfaces, and its IPv6 addresses, turned into the entries of
// the URL list; the router look-up last.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reach/ipv6_addresses.h"

namespace tarnbrook {

// The last entry: choosing it asks the router for the Internet address.
inline constexpr std::string_view kRouterLookupEntry = "Ask the router for my Internet address ...";
inline constexpr std::string_view kLocalMark = " (local URL)";
inline constexpr std::string_view kThisComputerMark = " (this computer only)";

// "127…", "192.168…" and "10.0.…" only reach the local network.
bool IsLocalAddress(std::string_view address);
// 127.0.0.0/8: no other computer reaches it.
bool IsLoopbackAddress(std::string_view address);
// "" for port "80", else ":" and the port.
std::string PortSuffix(std::string_view port);
// "http://", the address, the port suffix and, for a local address, the mark.
// A loopback address is named "localhost" (the server turns away the Host
// "127.0.0.1" on port 80) and marked as reachable from this computer only.
std::string AddressEntryText(std::string_view address, std::string_view port);
// "http://[2001:db8::1]:8080"; a unique local address carries the local mark.
std::string Ipv6EntryText(const ShareableIpv6& address, std::string_view port);
// The URL an entry opens: its text before the first " (".
std::string UrlOfEntry(std::string_view entry);

struct AddressListPlan {
    std::vector<std::string> entries;     // the check entry last
    std::optional<std::size_t> selected;  // the one entry left selected and opened
};
// The URL list for a service start: the addresses a friend can reach first
// (the socket's primary address, then the others in their order, each once,
// then the IPv6 addresses in their order), then one loopback entry for this
// computer, then the router look-up. The first entry is selected when
// selectFirstAddress is set.
AddressListPlan PlanAddressList(const std::vector<std::string>& addresses,
                                std::string_view primaryAddress, std::string_view port,
                                bool selectFirstAddress,
                                const std::vector<ShareableIpv6>& ipv6 = {});

// The list with its Internet entry (marked " (Internet)") replaced by
// internetEntry, or removed when there is none: it stands before the entry
// for this computer, so that the entries before it keep their places. The
// selection follows its entry.
void SetInternetEntry(AddressListPlan& plan, const std::optional<std::string>& internetEntry);

struct InterfaceAddress {
    std::string address;  // dotted decimal
    bool up = false;
    bool loopback = false;
};
// The host name's addresses in the resolver's order, then those of the
// interfaces that are up and not loopback, each address once.
std::vector<std::string> MergeAddresses(const std::vector<std::string>& hostAddresses,
                                        const std::vector<InterfaceAddress>& interfaces);
// The socket layer's own address: the first interface that is up and not
// loopback, else "127.0.0.1".
std::string PrimaryAddress(const std::vector<InterfaceAddress>& interfaces);

struct LocalAddresses {
    std::vector<std::string> addresses;
    std::string primary;
    std::vector<ShareableIpv6> ipv6 = {};  // in the order friends should try them
};
// Looks the addresses up now (host name, resolver, interface list); nothing
// is sent on the network.
LocalAddresses DiscoverLocalAddresses();

}  // namespace tarnbrook
