/*
 * Turns an optional byte range into the part of a file to send: all of it, none, or an inclusive
 * span.
 */
#include "server/byte_range.h"

#include <algorithm>

namespace tarnbrook {

FilePart PlanFilePart(std::uint64_t fileSize, const std::optional<RangeRequest>& range) {
    if (!range) return WholeFile{};
    if (range->first >= fileSize) return UnsatisfiableRange{};
    const std::uint64_t lastByte = fileSize - 1;
    // Size 100, range 90–200: last is 99, giving span 90..99.
    const std::uint64_t last = range->last ? std::min(*range->last, lastByte) : lastByte;
    if (range->first == 0 && last == lastByte) return WholeFile{};
    return ByteSpan{range->first, last};
}

}  // namespace tarnbrook
