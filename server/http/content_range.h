// The Content-Range of an upload that continues: "bytes FIRST-LAST/TOTAL".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnbrook {

struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
    std::uint64_t total = 0;
    std::uint64_t Length() const { return last - first + 1; }
    bool EndsTheFile() const { return last + 1 == total; }
};

// Nothing for anything but one well-formed span inside its total ("bytes"
// in any letter case, blanks around the numbers allowed, no "*" forms).
std::optional<ContentRange> ParseContentRange(std::string_view value);

// A decimal length without sign or blanks inside ("Content-Length").
std::optional<std::uint64_t> ParseContentLength(std::string_view value);

}  // namespace tarnbrook
