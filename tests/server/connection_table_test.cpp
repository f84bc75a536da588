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

TEST(ConnectionTable, SweepTakesIdleNormalConnectionsAfterSixtyWholeSeconds) {
    ConnectionTable table;
    const auto start = Clock::now();
    table.AddConnectionRow(1, "a", start);
    table.AddConnectionRow(2, "b", start);
    table.AddConnectionRow(3, "c", start + 5s);
    table.SetConnectionRemark(2, "Downloading /big.iso");
    EXPECT_TRUE(table.IdleSlots(start + 60s, 1s).empty());
    EXPECT_TRUE(table.IdleSlots(start + 60999ms, 1s).empty());
    EXPECT_EQ(table.IdleSlots(start + 61s, 1s), std::vector<int>{1});
    EXPECT_EQ(table.IdleSlots(start + 70s, 1s), (std::vector<int>{3, 1}));  // last row first
    // A shortened second keeps the rule: 61 of them.
    EXPECT_EQ(table.IdleSlots(start + 3050ms, 50ms), std::vector<int>{1});
}

}  // namespace
}  // namespace tarnbrook
