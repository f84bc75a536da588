// Wrong passwords slow their own address only, and are forgotten.
#include "server/password/failed_attempts.h"

#include <gtest/gtest.h>

namespace tarnbrook {
namespace {

using namespace std::chrono_literals;

// The first three failures cost nothing. The fourth costs 1 s, and each later failure doubles the
// delay through 2, 4, 8 and 16 s. From the ninth failure on the delay stays at 30 s, even for a
// count as large as 1 << 30.
TEST(FailedAttemptsTest, DelayScheduleDoublesUpToThirtySeconds) {
    const struct {
        int failures;
        std::chrono::milliseconds delay;
    } cases[] = {
        {0, 0ms}, {1, 0ms}, {2, 0ms}, {3, 0ms},  {4, 1s},    {5, 2s},        {6, 4s},
        {7, 8s},  {8, 16s}, {9, 30s}, {10, 30s}, {100, 30s}, {1 << 30, 30s},
    };
    for (const auto& c : cases) EXPECT_EQ(FailureDelay(c.failures), c.delay) << c.failures;
}

// RecordFailure returns the delay for the count that includes this failure, so the fourth failure
// from one address gets 1 s and the sixth gets 4 s. A first failure from a second address still
// gets nothing.
TEST(FailedAttemptsTest, DelayGrowsForOneAddressAndNotForAnother) {
    FailedAttempts attempts;
    const auto t = std::chrono::steady_clock::now();
    std::vector<std::chrono::milliseconds> delays;
    for (int i = 0; i < 6; ++i) delays.push_back(attempts.RecordFailure("10.0.0.1", t + i * 1s));
    EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{0ms, 0ms, 0ms, 1s, 2s, 4s}));
    EXPECT_EQ(attempts.RecordFailure("10.0.0.2", t + 6s), 0ms);
    // Failures only reads the count, so 6 here means the read added no failure.
    EXPECT_EQ(attempts.Failures("10.0.0.1", t + 6s), 6);
}

// RecordSuccess clears an address at once, and the other address keeps its own count. Without a
// success, the quiet time is counted from the latest failure. The sixth failure of "b", at t +
// 10min - 1ms, restarts that time, so the count is gone exactly ten minutes later, at t + 20min -
// 1ms.
TEST(FailedAttemptsTest, SuccessOrTenQuietMinutesForget) {
    FailedAttempts attempts;
    const auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) attempts.RecordFailure("a", t);
    for (int i = 0; i < 5; ++i) attempts.RecordFailure("b", t);
    attempts.RecordSuccess("a");
    EXPECT_EQ(attempts.Failures("a", t), 0);
    // After a success the next failure counts as the first again and costs nothing.
    EXPECT_EQ(attempts.RecordFailure("a", t + 1s), 0ms);

    // Just short of ten minutes the count holds; from ten minutes on it starts over.
    EXPECT_EQ(attempts.Failures("b", t + 10min - 1ms), 5);
    EXPECT_EQ(attempts.RecordFailure("b", t + 10min - 1ms), 4s);
    EXPECT_EQ(attempts.Failures("b", t + 20min - 1ms), 0);
    EXPECT_EQ(attempts.RecordFailure("b", t + 20min - 1ms), 0ms);
}

// This fills the table with kPruneAbove + 1 addresses, all last failing at t. The next failure,
// eleven minutes later, drops every address whose quiet time has passed, so only "new" remains,
// with a count of one.
TEST(FailedAttemptsTest, ForgottenAddressesAreDroppedWhenManyAreKept) {
    FailedAttempts attempts;
    const auto t = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i <= FailedAttempts::kPruneAbove; ++i) {
        attempts.RecordFailure("old" + std::to_string(i), t);
    }
    attempts.RecordFailure("new", t + 11min);
    EXPECT_EQ(attempts.Size(), 1u);
    EXPECT_EQ(attempts.Failures("new", t + 11min), 1);
}

}  // namespace
}  // namespace tarnbrook
