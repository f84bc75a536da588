/*
 * Turns an optional Range request into one of three answers for a file of known size: the whole
 * file, an inclusive byte span, or unsatisfiable.
 */
#include "server/http/byte_range.h"

#include <algorithm>

namespace tarnbrook {

FilePart PlanFilePart(std::uint64_t fileSize, const std::optional<RangeRequest>& range) {
    if (!range) return WholeFile{};
    if (range->suffix) {
        // The last N bytes; more than the file holds is the whole file.
        if (*range->suffix == 0 || fileSize == 0) return UnsatisfiableRange{};
        if (*range->suffix >= fileSize) return WholeFile{};
        // For a 1000-byte file and a suffix of 100 this gives bytes 900 through 999.
        return ByteSpan{fileSize - *range->suffix, fileSize - 1};
    }
    if (range->first >= fileSize) return UnsatisfiableRange{};
    const std::uint64_t lastByte = fileSize - 1;
    const std::uint64_t last = range->last ? std::min(*range->last, lastByte) : lastByte;
    if (range->first == 0 && last == lastByte) return WholeFile{};
    return ByteSpan{range->first, last};
}

}  // namespace tarnbrook
