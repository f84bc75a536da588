/*
 * Checks PlanFilePart, which turns a file size and an optional range request into one of three
 * parts: the whole file, one inclusive byte span, or an unsatisfiable marker. A span that covers
 * every byte collapses to whole. An end past the file is clipped to the last byte. A start at or
 * past the size is unsatisfiable. A suffix count asks for the last N bytes: it becomes whole once
 * N reaches the size, and unsatisfiable at zero. Sizes above 4 GiB and next to the 64-bit limit
 * check that positions never wrap.
 */
#include "server/http/byte_range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnbrook {
namespace {

// Reduces each FilePart alternative to text, so a whole table compares with EXPECT_EQ. Spans print
// as first-last, both ends included.
std::string Describe(const FilePart& part) {
    if (std::holds_alternative<WholeFile>(part)) return "whole";
    if (std::holds_alternative<UnsatisfiableRange>(part)) return "unsatisfiable";
    const auto& span = std::get<ByteSpan>(part);
    return std::to_string(span.first) + "-" + std::to_string(span.last);
}

constexpr std::uint64_t kGiB = 1024ULL * 1024 * 1024;

TEST(PlanFilePartTest, ChoosesThePartOfTheFile) {
    struct Case {
        std::uint64_t size;
        std::optional<RangeRequest> range;
        std::string part;
    };
    // Worked rows: size 1000 with 500-2000 clips to 500-999. 0-999 covers every byte and so is
    // whole. A suffix of 500 gives 1000 - 500 = 500, so 500-999.
    const std::vector<Case> cases = {
        {1000, std::nullopt, "whole"},
        {1000, RangeRequest{0, std::nullopt, std::nullopt}, "whole"},
        {1000, RangeRequest{0, 999, std::nullopt}, "whole"},
        {1000, RangeRequest{0, 5000, std::nullopt}, "whole"},
        {1000, RangeRequest{0, 99, std::nullopt}, "0-99"},
        {1000, RangeRequest{1, std::nullopt, std::nullopt}, "1-999"},
        {1000, RangeRequest{100, std::nullopt, std::nullopt}, "100-999"},
        {1000, RangeRequest{500, 999, std::nullopt}, "500-999"},
        {1000, RangeRequest{500, 2000, std::nullopt}, "500-999"},
        {1000, RangeRequest{999, std::nullopt, std::nullopt}, "999-999"},
        {1000, RangeRequest{1000, std::nullopt, std::nullopt}, "unsatisfiable"},
        {1000, RangeRequest{1000, 1000, std::nullopt}, "unsatisfiable"},
        {1, RangeRequest{0, std::nullopt, std::nullopt}, "whole"},
        {1, RangeRequest{1, std::nullopt, std::nullopt}, "unsatisfiable"},
        // Positions beyond 2 GiB and 4 GiB.
        {6 * kGiB, RangeRequest{5 * kGiB, std::nullopt, std::nullopt}, "5368709120-6442450943"},
        {6 * kGiB, RangeRequest{3 * kGiB, 3 * kGiB + 9, std::nullopt}, "3221225472-3221225481"},
        {6 * kGiB, RangeRequest{6 * kGiB - 1, std::nullopt, std::nullopt}, "6442450943-6442450943"},
        {6 * kGiB, RangeRequest{6 * kGiB, std::nullopt, std::nullopt}, "unsatisfiable"},
        {6 * kGiB, RangeRequest{0, 6 * kGiB - 1, std::nullopt}, "whole"},
        {UINT64_MAX, RangeRequest{UINT64_MAX - 1, UINT64_MAX, std::nullopt},
         "18446744073709551614-18446744073709551614"},
        // The last N bytes.
        {1000, RangeRequest{0, std::nullopt, 1}, "999-999"},
        {1000, RangeRequest{0, std::nullopt, 500}, "500-999"},
        {1000, RangeRequest{0, std::nullopt, 1000}, "whole"},
        {1000, RangeRequest{0, std::nullopt, 5000}, "whole"},
        {1000, RangeRequest{0, std::nullopt, 0}, "unsatisfiable"},
        {6 * kGiB, RangeRequest{0, std::nullopt, 10}, "6442450934-6442450943"},
    };
    for (const auto& c : cases) {
        // Text for the failure message only. A suffix request prints as first- with no end,
        // because its count is not shown.
        const auto range = c.range ? std::to_string(c.range->first) + "-" +
                                         (c.range->last ? std::to_string(*c.range->last) : "")
                                   : "none";
        EXPECT_EQ(Describe(PlanFilePart(c.size, c.range)), c.part)
            << "size " << c.size << ", range " << range;
    }
}

TEST(PlanFilePartTest, SpanLengthCoversHugeParts) {
    const auto part = PlanFilePart(6 * kGiB, RangeRequest{kGiB, std::nullopt, std::nullopt});
    ASSERT_TRUE(std::holds_alternative<ByteSpan>(part));
    // Length counts both ends: from 1 GiB through 6 GiB - 1 is 5 GiB bytes, a size that needs more
    // than 32 bits.
    EXPECT_EQ(std::get<ByteSpan>(part).Length(), 5 * kGiB);
}

}  // namespace
}  // namespace tarnbrook
