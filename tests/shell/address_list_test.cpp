/*
 * Tests the functions behind the server's URL list: entry texts for IPv4 and IPv6 addresses, the
 * URL read back out of an entry, the ordered plan with its selection, the Internet entry being
 * added and removed, and the merging of host and interface addresses. The tables fix the exact
 * texts, so any change in wording or order shows up here. In every plan shown, kRouterLookupEntry
 * ends the list. The last test runs DiscoverLocalAddresses on the machine itself.
 */
#include "shell/address_list.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnbrook {
namespace {

TEST(AddressListTest, EntryTextsCarryPortAndLocalMark) {
    struct Case {
        const char* address;
        const char* port;
        const char* entry;
    };
    const Case cases[] = {
        {"192.168.0.2", "80", "http://192.168.0.2 (local URL)"},
        {"192.168.0.2", "8080", "http://192.168.0.2:8080 (local URL)"},
        {"203.0.113.7", "80", "http://203.0.113.7"},
        // Loopback is named so that the server answers it, even on port 80.
        {"127.0.1.1", "81", "http://localhost:81 (this computer only)"},
        {"127.0.0.1", "80", "http://localhost (this computer only)"},
        {"127.0.0.1", "8080", "http://localhost:8080 (this computer only)"},
        {"1.27.0.1", "80", "http://1.27.0.1"},
        {"10.0.0.5", "80", "http://10.0.0.5 (local URL)"},
        {"10.1.2.3", "80", "http://10.1.2.3"},      // only "10.0." counts
        {"172.16.0.5", "80", "http://172.16.0.5"},  // not a local range here
        {"192.16.8.1", "80", "http://192.16.8.1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddressEntryText(c.address, c.port), c.entry) << c.address;
    }
}

// The URL is the text before the first parenthesised mark, without the space in front of it. An
// entry with no mark is its own URL, and an empty entry gives an empty URL.
TEST(AddressListTest, UrlIsTheTextBeforeTheFirstMark) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://192.168.0.2:8080 (local URL)", "http://192.168.0.2:8080"},
        {"http://203.0.113.7", "http://203.0.113.7"},
        {"http://a (b) (c)", "http://a"},
        {"", ""},
    };
    for (const auto& [entry, url] : cases) EXPECT_EQ(UrlOfEntry(entry), url) << entry;
}

TEST(AddressListTest, AddressesFriendsCanReachComeFirstAndTheFirstIsSelected) {
    const std::string check(kRouterLookupEntry);
    const struct {
        std::vector<std::string> addresses;
        const char* primary;
        const char* port;
        std::vector<std::string> entries;
    } cases[] = {
        // Debian names the host 127.0.1.1: the LAN address still leads.
        {{"127.0.1.1", "192.168.0.2"},
         "192.168.0.2",
         "8080",
         {"http://192.168.0.2:8080 (local URL)", "http://localhost:8080 (this computer only)",
          check}},
        // The socket's own address first, the others in their order, each once.
        {{"203.0.113.7", "192.168.0.2", "10.0.0.3", "192.168.0.2"},
         "192.168.0.2",
         "80",
         {"http://192.168.0.2 (local URL)", "http://203.0.113.7", "http://10.0.0.3 (local URL)",
          "http://localhost (this computer only)", check}},
        // A lookup that found only loopback still lists the socket's own address.
        {{"127.0.1.1"},
         "203.0.113.7",
         "8080",
         {"http://203.0.113.7:8080", "http://localhost:8080 (this computer only)", check}},
        // Several loopback addresses are one computer: one entry.
        {{"127.0.0.1", "127.0.1.1"},
         "127.0.0.1",
         "8080",
         {"http://localhost:8080 (this computer only)", check}},
        {{}, "127.0.0.1", "80", {"http://localhost (this computer only)", check}},
        {{}, "", "80", {"http://localhost (this computer only)", check}},
    };
    for (const auto& c : cases) {
        // The primary address leads, and the other non-loopback addresses follow once each in
        // their order. All loopback addresses collapse into one localhost entry after them, and
        // the lookup entry closes the list. With no address at all, even with an empty primary,
        // localhost stands first. The fourth argument asks for a selection: true selects entry 0,
        // false selects none.
        const auto plan = PlanAddressList(c.addresses, c.primary, c.port, true);
        EXPECT_EQ(plan.entries, c.entries) << c.primary;
        EXPECT_EQ(plan.selected, 0u) << c.primary;
        // The page opened at start is never the address the server turns away.
        EXPECT_NE(UrlOfEntry(plan.entries[0]), "http://127.0.0.1");
    }
    EXPECT_FALSE(PlanAddressList({"192.168.0.2"}, "192.168.0.2", "80", false).selected);
}

TEST(AddressListTest, Ipv6AddressesFollowTheIpv4OnesInBracketsAndTheLookupStaysLast) {
    const std::vector<ShareableIpv6> ipv6{{"2001:db8::1", false},
                                          {"2001:db8::aaaa", false},
                                          {"fd00::5", true},
                                          {"2001:db8::1", false}};
    // IPv6 entries take brackets and come after the IPv4 ones and before localhost. The repeated
    // 2001:db8::1 appears once, and a true second field marks the address as a local URL, as for
    // fd00::5.
    const auto plan = PlanAddressList({"192.168.0.2"}, "192.168.0.2", "8080", true, ipv6);
    EXPECT_EQ(plan.entries,
              (std::vector<std::string>{
                  "http://192.168.0.2:8080 (local URL)", "http://[2001:db8::1]:8080",
                  "http://[2001:db8::aaaa]:8080", "http://[fd00::5]:8080 (local URL)",
                  "http://localhost:8080 (this computer only)", std::string(kRouterLookupEntry)}));
    EXPECT_EQ(UrlOfEntry(plan.entries[3]), "http://[fd00::5]:8080");
    EXPECT_EQ(Ipv6EntryText({"2001:db8::1", false}, "80"), "http://[2001:db8::1]");
    // Without IPv4 beyond loopback, a global IPv6 address is the first entry.
    EXPECT_EQ(PlanAddressList({}, "127.0.0.1", "80", true, {{"2001:db8::1", false}}).entries[0],
              "http://[2001:db8::1]");
}

TEST(AddressListTest, TheInternetEntryStandsBeforeThisComputerAndIsReplacedOrRemoved) {
    const std::string lookup(kRouterLookupEntry);
    const std::string lan = "http://192.168.0.2:8080 (local URL)";
    const std::string local = "http://localhost:8080 (this computer only)";
    AddressListPlan plan{{lan, local, lookup}, 0};
    // The Internet entry goes just before the localhost entry, a second call replaces it, and
    // nullopt removes it.
    SetInternetEntry(plan, "http://203.0.113.7:8080 (Internet)");
    EXPECT_EQ(plan.entries,
              (std::vector<std::string>{lan, "http://203.0.113.7:8080 (Internet)", local, lookup}));
    EXPECT_EQ(plan.selected, 0u);
    // A new address replaces the old entry: never two.
    SetInternetEntry(plan, "http://198.51.100.1:8080 (Internet)");
    EXPECT_EQ(plan.entries, (std::vector<std::string>{lan, "http://198.51.100.1:8080 (Internet)",
                                                      local, lookup}));
    SetInternetEntry(plan, std::nullopt);
    EXPECT_EQ(plan.entries, (std::vector<std::string>{lan, local, lookup}));

    // The selection follows its entry as entries come and go before it.
    const struct {
        std::optional<std::size_t> before;
        std::optional<std::string> entry;
        std::optional<std::size_t> after;
    } moves[] = {
        {2u, "http://203.0.113.7:8080 (Internet)", 3u},  // the look-up moves down
        {1u, "http://203.0.113.7:8080 (Internet)", 2u},  // so does this computer
        {std::nullopt, "http://203.0.113.7:8080 (Internet)", std::nullopt},
    };
    // A selection at or after the insertion point moves down by one and comes back on removal: 2
    // becomes 3 and 1 becomes 2, while no selection stays none. A selection on the Internet entry
    // itself becomes none when that entry goes.
    for (const auto& m : moves) {
        AddressListPlan p{{lan, local, lookup}, m.before};
        SetInternetEntry(p, m.entry);
        EXPECT_EQ(p.selected, m.after);
        SetInternetEntry(p, std::nullopt);
        EXPECT_EQ(p.selected, m.before);
    }
    AddressListPlan selectedInternet{{lan, "http://203.0.113.7 (Internet)", local, lookup}, 1u};
    SetInternetEntry(selectedInternet, std::nullopt);
    EXPECT_FALSE(selectedInternet.selected);
}

TEST(AddressListTest, HostAndInterfaceAddressesMergeOnceEach) {
    const std::vector<InterfaceAddress> interfaces{{"127.0.0.1", true, true},
                                                   {"192.168.0.2", true, false},
                                                   {"10.0.0.9", false, false},
                                                   {"203.0.113.7", true, false}};
    EXPECT_EQ(MergeAddresses({"127.0.1.1", "203.0.113.7"}, interfaces),
              (std::vector<std::string>{"127.0.1.1", "203.0.113.7", "192.168.0.2"}));
    EXPECT_EQ(MergeAddresses({}, {}), std::vector<std::string>{});
    // The primary is the first interface with the second flag set and the third clear; when none
    // qualifies, the second case gives 127.0.0.1.
    EXPECT_EQ(PrimaryAddress(interfaces), "192.168.0.2");
    EXPECT_EQ(PrimaryAddress({{"127.0.0.1", true, true}, {"10.0.0.9", false, false}}), "127.0.0.1");
}

TEST(AddressListTest, DiscoveryAlwaysNamesAPrimaryAddress) {
    const auto found = DiscoverLocalAddresses();
    EXPECT_FALSE(found.primary.empty());
    // Each discovered address appears exactly once.
    for (const auto& address : found.addresses) {
        EXPECT_EQ(std::count(found.addresses.begin(), found.addresses.end(), address), 1);
    }
}

}  // namespace
}  // namespace tarnbrook
