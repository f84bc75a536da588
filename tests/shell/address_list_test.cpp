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
        {"127.0.1.1", "81", "http://127.0.1.1:81 (local URL)"},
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

TEST(AddressListTest, OneAddressGivesTheSocketsOwnEntrySelected) {
    const auto plan = PlanAddressList({"192.168.0.2"}, "192.168.0.2", "80", true);
    EXPECT_EQ(plan.entries, (std::vector<std::string>{"http://192.168.0.2 (local URL)",
                                                      std::string(kCheckAddressEntry)}));
    EXPECT_EQ(plan.selected, 0u);
    // The single entry comes from the socket's address, not from the list.
    const auto fromSocket = PlanAddressList({"127.0.1.1"}, "203.0.113.7", "8080", false);
    EXPECT_EQ(fromSocket.entries.front(), "http://203.0.113.7:8080");
    EXPECT_FALSE(fromSocket.selected);
    const auto none = PlanAddressList({}, "127.0.0.1", "80", true);
    EXPECT_EQ(none.entries.size(), 2u);
    EXPECT_EQ(none.selected, 0u);
}

TEST(AddressListTest, SeveralAddressesLeaveTheLastForeignOneSelected) {
    const auto two = PlanAddressList({"192.168.0.2", "203.0.113.7"}, "192.168.0.2", "80", true);
    EXPECT_EQ(two.entries,
              (std::vector<std::string>{"http://192.168.0.2 (local URL)", "http://203.0.113.7",
                                        std::string(kCheckAddressEntry)}));
    EXPECT_EQ(two.selected, 1u);
    const auto three =
        PlanAddressList({"10.0.0.1", "10.0.0.2", "10.0.0.3"}, "10.0.0.1", "80", false);
    EXPECT_EQ(three.selected, 2u);
    const auto ownLast =
        PlanAddressList({"10.0.0.2", "10.0.0.3", "10.0.0.1"}, "10.0.0.1", "80", true);
    EXPECT_EQ(ownLast.selected, 1u);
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
