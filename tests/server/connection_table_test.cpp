#include "server/connection_table.h"

#include <gtest/gtest.h>

namespace tarnbrook {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ConnectionTable, RowsFollowAcceptAndRelease) {
    ConnectionTable table;
    const auto t = Clock::now();
    table.AddConnectionRow(3, "10.0.0.1", t);
    table.AddConnectionRow(1, "10.0.0.2", t);
    ASSERT_EQ(table.Rows().size(), 2u);
    EXPECT_EQ(table.Rows()[0].key, "A3");
    EXPECT_EQ(table.Rows()[0].Remark, "Normal connection");
    table.SetConnectionRemark(1, "Downloading /srv/a.bin");
    table.SetConnectionRemark(7, "no such row");
    EXPECT_EQ(table.Rows()[1].Remark, "Downloading /srv/a.bin");
    table.RemoveConnectionRow(3);
    table.RemoveConnectionRow(3);  // already gone: nothing happens
    ASSERT_EQ(table.Rows().size(), 1u);
    EXPECT_EQ(table.Rows()[0].Slot, 1);
}

TEST(ConnectionTable, TenFromOneAddressAreTheLimit) {
    ConnectionTable table;
    for (int slot = 1; slot <= 9; ++slot) table.AddConnectionRow(slot, "10.0.0.1", Clock::now());
    EXPECT_FALSE(table.TooManyFromAddress("10.0.0.1", 10));
    table.AddConnectionRow(10, "10.0.0.1", Clock::now());
    EXPECT_TRUE(table.TooManyFromAddress("10.0.0.1", 10));
    EXPECT_FALSE(table.TooManyFromAddress("10.0.0.11", 10));
}

TEST(ConnectionTable, SweepTakesSlowRequestsAfterTwentyAndStallsAfterSixtySeconds) {
    ConnectionTable table;
    const auto start = Clock::now();
    table.AddConnectionRow(1, "a", start);  // never sends its request
    table.AddConnectionRow(2, "b", start);  // a download that keeps going
    table.AddConnectionRow(3, "c", start);  // a download whose reader stalls
    table.AddConnectionRow(4, "d", start + 5s);
    table.MarkRequestRead(2, start + 1s);
    table.MarkRequestRead(3, start + 1s);
    table.SetConnectionRemark(2, "Downloading /big.iso");
    EXPECT_TRUE(table.IdleSlots(start + 20999ms, 1s).empty());
    EXPECT_EQ(table.IdleSlots(start + 21s, 1s), std::vector<int>{1});
    EXPECT_EQ(table.IdleSlots(start + 26s, 1s), (std::vector<int>{4, 1}));  // last row first
    for (auto t = start + 1s; t < start + 300s; t += 30s) table.MarkProgress(2, t);
    EXPECT_EQ(table.IdleSlots(start + 61s, 1s), (std::vector<int>{4, 1}));
    EXPECT_EQ(table.IdleSlots(start + 62s, 1s), (std::vector<int>{4, 3, 1}));
    EXPECT_EQ(table.IdleSlots(start + 300s, 1s), (std::vector<int>{4, 3, 1}));
    // A shortened second keeps the rule: 21 of them.
    EXPECT_EQ(table.IdleSlots(start + 1050ms, 50ms), std::vector<int>{1});
}

TEST(ConnectionTable, IPv6ClientsCountByTheirNetwork) {
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        {"10.0.0.1", "10.0.0.1"},
        {"2001:db8:1:2:aaaa::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:bbbb:cccc:dddd:eeee", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "127.0.0.1"},
        {"fe80::1%eth0", "fe80::1%eth0"},  // not an address text inet_pton reads: as it is
    };
    for (const auto& c : cases) EXPECT_EQ(AddressLimitKey(c.address), c.key) << c.address;

    ConnectionTable table;
    for (int slot = 1; slot <= 9; ++slot) {
        table.AddConnectionRow(slot, "2001:db8:1:2::" + std::to_string(slot), Clock::now());
    }
    EXPECT_FALSE(table.TooManyFromAddress("2001:db8:1:2::ffff", 10));
    table.AddConnectionRow(10, "2001:db8:1:2:9::1", Clock::now());
    EXPECT_TRUE(table.TooManyFromAddress("2001:db8:1:2::ffff", 10));
    EXPECT_FALSE(table.TooManyFromAddress("2001:db8:1:3::1", 10));
}

}  // namespace
}  // namespace tarnbrook

namespace tarnbrook {
namespace {

TEST(ConnectionTable, KeptConnectionsIdleOutAndTheHeaderRuleCountsFromTheFirstByte) {
    using namespace std::chrono_literals;
    const auto start = std::chrono::steady_clock::now();
    ConnectionTable table;
    table.AddConnectionRow(1, "a", start);
    table.MarkRequestRead(1, start);
    table.MarkIdle(1, start + 1s);  // answered, waiting for the next request
    table.AddConnectionRow(2, "b", start);
    table.MarkRequestRead(2, start);
    table.MarkIdle(2, start + 1s);
    table.MarkRequestBegun(2, start + 10s);  // its next request trickles in
    static_assert(ConnectionTable::kIdleSeconds == 30);
    EXPECT_TRUE(table.IdleSlots(start + 30900ms, 1s).empty());
    EXPECT_EQ(table.IdleSlots(start + 31s, 1s), std::vector<int>{2});  // 21 s after its first byte
    EXPECT_EQ(table.IdleSlots(start + 32s, 1s), (std::vector<int>{2, 1}));  // idle 31 s
}

TEST(ConnectionTable, ANewcomerTakesTheIdlestSlotElseTheStalestOnlyWhenTheServerIsFull) {
    using namespace std::chrono_literals;
    const auto start = std::chrono::steady_clock::now();
    ConnectionTable table;
    // 1: answering and moving; 2: answered long ago, idle; 3: idle lately
    // (another address); 4: a download nobody reads; 5: a header block that
    // trickles; 6: a header block just begun.
    for (int slot = 1; slot <= 6; ++slot)
        table.AddConnectionRow(slot, slot == 3 ? "10.0.0.2" : "10.0.0.1", start);
    for (int slot : {1, 2, 3, 4}) table.MarkRequestRead(slot, start);
    table.MarkProgress(1, start + 19s);
    table.MarkIdle(2, start + 2s);
    table.MarkIdle(3, start + 5s);
    table.MarkRequestBegun(6, start + 19900ms);
    const auto now = start + 20s;
    const struct {
        std::optional<std::string_view> address;
        bool stalled;
        std::optional<int> expected;
    } cases[] = {
        {std::nullopt, false, 2},  // the idlest first, any address
        {std::nullopt, true, 2},
        {"10.0.0.2", false, 3},  // of the address: its own idle one
        {"10.0.0.9", true, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table.SlotToGiveUp(now, 1s, c.address, c.stalled), c.expected)
            << c.address.value_or("any") << " " << c.stalled;
    }
    table.RemoveConnectionRow(2);
    table.RemoveConnectionRow(3);
    // No idle one: with the server full, the connection without progress
    // for longest: slot 5's header block began with the connection.
    EXPECT_EQ(table.SlotToGiveUp(now, 1s, std::nullopt, false), std::nullopt);
    EXPECT_EQ(table.SlotToGiveUp(now, 1s, std::nullopt, true), 4);
    table.MarkProgress(4, now);
    EXPECT_EQ(table.SlotToGiveUp(now, 1s, std::nullopt, true), 5);
    table.RemoveConnectionRow(5);
    // A request just begun and one that moves are left alone.
    EXPECT_EQ(table.SlotToGiveUp(now, 1s, std::nullopt, true), std::nullopt);
}

}  // namespace
}  // namespace tarnbrook
