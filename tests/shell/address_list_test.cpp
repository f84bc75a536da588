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
    const std::string check(kCheckAddressEntry);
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
        const auto plan = PlanAddressList(c.addresses, c.primary, c.port, true);
        EXPECT_EQ(plan.entries, c.entries) << c.primary;
        EXPECT_EQ(plan.selected, 0u) << c.primary;
        // The page opened at start is never the address the server turns away.
        EXPECT_NE(UrlOfEntry(plan.entries[0]), "http://127.0.0.1");
    }
    EXPECT_FALSE(PlanAddressList({"192.168.0.2"}, "192.168.0.2", "80", false).selected);
}

TEST(AddressListTest, HostAndInterfaceAddressesMergeOnceEach) {
    const std::vector<InterfaceAddress> interfaces{{"127.0.0.1", true, true},
                                                   {"192.168.0.2", true, false},
                                                   {"10.0.0.9", false, false},
                                                   {"203.0.113.7", true, false}};
    EXPECT_EQ(MergeAddresses({"127.0.1.1", "203.0.113.7"}, interfaces),
              (std::vector<std::string>{"127.0.1.1", "203.0.113.7", "192.168.0.2"}));
    EXPECT_EQ(MergeAddresses({}, {}), std::vector<std::string>{});
    EXPECT_EQ(PrimaryAddress(interfaces), "192.168.0.2");
    EXPECT_EQ(PrimaryAddress({{"127.0.0.1", true, true}, {"10.0.0.9", false, false}}), "127.0.0.1");
}

TEST(AddressListTest, DiscoveryAlwaysNamesAPrimaryAddress) {
    const auto found = DiscoverLocalAddresses();
    EXPECT_FALSE(found.primary.empty());
    for (const auto& address : found.addresses) {
        EXPECT_EQ(std::count(found.addresses.begin(), found.addresses.end(), address), 1);
    }
}

}  // namespace
}  // namespace tarnbrook
