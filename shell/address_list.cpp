/*
 * Finds this computer's addresses and turns them into the entries of the share's URL list.
 * DiscoverLocalAddresses reads the interface list once and the host name's resolved IPv4
 * addresses, merges them and picks a primary address. PlanAddressList then formats each address as
 * a marked URL entry, each text once, and appends one loopback entry and the router look-up.
 * SetInternetEntry later swaps the Internet-marked entry while keeping the selected index on the
 * same entry, and UrlOfEntry strips the marks again.
 */
#include "shell/address_list.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/ascii.h"
#include "reach/reach_status.h"

namespace tarnbrook {

bool IsLocalAddress(std::string_view address) {
    return address.starts_with("127") || address.starts_with("192.168") ||
           address.starts_with("10.0.");
}

bool IsLoopbackAddress(std::string_view address) {
    return address.starts_with("127.");
}

std::string PortSuffix(std::string_view port) {
    // Port "8080" gives ":8080", while port "80" gives "", so the URL names no port.
    return port == "80" ? std::string() : ":" + std::string(port);
}

std::string AddressEntryText(std::string_view address, std::string_view port) {
    // The loopback test comes first, so a 127 address gets the this-computer mark and never the
    // local mark, even though IsLocalAddress matches it too.
    if (IsLoopbackAddress(address)) {
        return "http://localhost" + PortSuffix(port) + std::string(kThisComputerMark);
    }
    std::string text = "http://" + std::string(address) + PortSuffix(port);
    if (IsLocalAddress(address)) text += kLocalMark;
    return text;
}

std::string Ipv6EntryText(const ShareableIpv6& address, std::string_view port) {
    std::string text = "http://[" + address.text + "]" + PortSuffix(port);
    if (address.local) text += kLocalMark;
    return text;
}

std::string UrlOfEntry(std::string_view entry) {
    return std::string(entry.substr(0, entry.find(" (")));
}

AddressListPlan PlanAddressList(const std::vector<std::string>& addresses,
                                std::string_view primaryAddress, std::string_view port,
                                bool selectFirstAddress, const std::vector<ShareableIpv6>& ipv6) {
    AddressListPlan plan;
    const auto add = [&](std::string_view address) {
        // An empty primary address and every loopback address are skipped here. Duplicates are
        // compared as finished entry texts, so a primary address that is also in addresses appears
        // once, first.
        if (address.empty() || IsLoopbackAddress(address)) return;
        std::string entry = AddressEntryText(address, port);
        if (std::find(plan.entries.begin(), plan.entries.end(), entry) == plan.entries.end()) {
            plan.entries.push_back(std::move(entry));
        }
    };
    add(primaryAddress);
    for (const auto& address : addresses) add(address);
    for (const auto& address : ipv6) {
        std::string entry = Ipv6EntryText(address, port);
        if (std::find(plan.entries.begin(), plan.entries.end(), entry) == plan.entries.end()) {
            plan.entries.push_back(std::move(entry));
        }
    }
    // Every loopback address is this computer: one entry, after those a friend can reach.
    plan.entries.push_back(AddressEntryText("127.0.0.1", port));
    plan.entries.emplace_back(kRouterLookupEntry);
    // The list always holds at least the loopback and router entries, so index 0 always exists.
    if (selectFirstAddress) plan.selected = 0;
    return plan;
}

void SetInternetEntry(AddressListPlan& plan, const std::optional<std::string>& internetEntry) {
    auto& entries = plan.entries;
    const auto isInternet = [](const std::string& e) { return e.ends_with(kInternetMark); };
    // Only the first entry that ends with the Internet mark is removed.
    if (const auto old = std::find_if(entries.begin(), entries.end(), isInternet);
        old != entries.end()) {
        const auto index = static_cast<std::size_t>(old - entries.begin());
        entries.erase(old);
        // For example, with selected 3 and the Internet entry at 1, the selection becomes 2. If
        // the removed entry was the selected one, the selection is cleared, and the new Internet
        // entry does not get it back.
        if (plan.selected && *plan.selected > index)
            --*plan.selected;
        else if (plan.selected == index)
            plan.selected.reset();
    }
    if (!internetEntry) return;
    // With no this-computer entry, find_if returns end, and the Internet entry is appended last.
    const auto thisComputer =
        std::find_if(entries.begin(), entries.end(),
                     [](const std::string& e) { return e.ends_with(kThisComputerMark); });
    const auto index = static_cast<std::size_t>(thisComputer - entries.begin());
    entries.insert(thisComputer, *internetEntry);
    // For example, with the this-computer entry at 2 and selected 2, the selection becomes 3 and
    // still names the same entry. A selection before the insertion point is untouched.
    if (plan.selected && *plan.selected >= index) ++*plan.selected;
}

std::vector<std::string> MergeAddresses(const std::vector<std::string>& hostAddresses,
                                        const std::vector<InterfaceAddress>& interfaces) {
    std::vector<std::string> merged;
    const auto add = [&](const std::string& address) {
        if (std::find(merged.begin(), merged.end(), address) == merged.end()) {
            merged.push_back(address);
        }
    };
    for (const auto& address : hostAddresses) add(address);
    for (const auto& entry : interfaces) {
        if (entry.up && !entry.loopback) add(entry.address);
    }
    return merged;
}

// The order getifaddrs reports decides which address wins.
std::string PrimaryAddress(const std::vector<InterfaceAddress>& interfaces) {
    for (const auto& entry : interfaces) {
        if (entry.up && !entry.loopback) return entry.address;
    }
    return "127.0.0.1";
}

namespace {

std::string DottedDecimal(const in_addr& address) {
    // INET_ADDRSTRLEN fits the longest dotted-decimal text and its terminator.
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::vector<std::string> HostNameAddresses() {
    char name[256] = {};
    // One byte is held back, so the zero-filled buffer stays terminated even if gethostname
    // truncates the name.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    const std::string host(TrimBlanks(name));
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A blank host name or a failed lookup yields an empty list rather than an error.
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return {};
    // freeaddrinfo runs on every return path from here.
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, ::freeaddrinfo);
    std::vector<std::string> addresses;
    for (addrinfo* a = found; a; a = a->ai_next) {
        // The cast holds because the hints ask for AF_INET results only.
        const auto text = DottedDecimal(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr);
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
            addresses.push_back(text);
        }
    }
    return addresses;
}

std::vector<InterfaceAddress> InterfaceAddresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owned(list, ::freeifaddrs);
    std::vector<InterfaceAddress> interfaces;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // Entries without an address, or with a family other than IPv4, are skipped; IPv6
        // addresses come from ReadIpv6Addresses instead.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        interfaces.push_back({DottedDecimal(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr),
                              (a->ifa_flags & IFF_UP) != 0, (a->ifa_flags & IFF_LOOPBACK) != 0});
    }
    return interfaces;
}

}  // namespace

LocalAddresses DiscoverLocalAddresses() {
    const auto interfaces = InterfaceAddresses();
    // One interface reading feeds both the merge and the primary choice, so the two agree.
    return {MergeAddresses(HostNameAddresses(), interfaces), PrimaryAddress(interfaces),
            ShareableIpv6Addresses(ReadIpv6Addresses())};
}

}  // namespace tarnbrook
