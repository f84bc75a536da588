/*
 * Checks ParseContentRange and ParseContentLength. A range has to read "bytes first-last/total".
 * The unit may be in any case, and spaces may surround the numbers. first may not be after last,
 * and last must lie below a known total. A * on either side, an = after the unit, a sign, a
 * missing or extra total, or a number past 64 bits gives nullopt.
 */
#include "server/http/content_range.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnbrook {
namespace {

TEST(ContentRangeTest, ParsesOneSpanInsideItsTotal) {
    struct Case {
        std::string value;
        std::optional<ContentRange> range;
    };
    const std::vector<Case> cases = {
        {"bytes 0-99/100", ContentRange{0, 99, 100}},
        {"bytes 50-99/100", ContentRange{50, 99, 100}},
        {"BYTES 0-0/1", ContentRange{0, 0, 1}},
        {"  bytes 10 - 19 / 3000000000000 ", ContentRange{10, 19, 3000000000000}},
        {"bytes 5-4/100", std::nullopt},    // backwards
        {"bytes 0-100/100", std::nullopt},  // past the total
        {"bytes */100", std::nullopt},
        {"bytes 0-99/*", std::nullopt},
        {"bytes=0-99/100", std::nullopt},
        {"bits 0-99/100", std::nullopt},
        {"bytes -1-99/100", std::nullopt},
        {"bytes +1-99/100", std::nullopt},
        {"bytes 0-99", std::nullopt},
        {"bytes 0-99/100/7", std::nullopt},
        {"bytes 99999999999999999999-1/2", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto range = ParseContentRange(c.value);
        ASSERT_EQ(range.has_value(), c.range.has_value()) << c.value;
        if (!range) continue;
        EXPECT_EQ(range->first, c.range->first) << c.value;
        EXPECT_EQ(range->last, c.range->last) << c.value;
        EXPECT_EQ(range->total, c.range->total) << c.value;
    }
    // EndsTheFile holds when last is total - 1. Length counts both ends, so 50-99 gives 50.
    EXPECT_TRUE(ParseContentRange("bytes 50-99/100")->EndsTheFile());
    EXPECT_FALSE(ParseContentRange("bytes 0-49/100")->EndsTheFile());
    EXPECT_EQ(ParseContentRange("bytes 50-99/100")->Length(), 50u);
}

TEST(ContentRangeTest, ContentLengthIsPlainDecimal) {
    // Only plain unsigned decimal passes, with optional surrounding spaces. A sign, a hex prefix,
    // an inner space, trailing letters or an overflowing value gives nullopt.
    EXPECT_EQ(ParseContentLength("0"), 0u);
    EXPECT_EQ(ParseContentLength(" 3221225472 "), 3221225472u);
    for (const std::string bad : {"", "-1", "+1", "1 2", "0x10", "12a", "99999999999999999999"}) {
        EXPECT_EQ(ParseContentLength(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace tarnbrook
