// Test data for byte streams: bytes that never repeat in step with a buffer
// or record size, and a readable report of where two long runs part.
#pragma once

#include <poll.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace tarnbrook::testing {

// A lost, doubled or swapped chunk of these bytes shows.
inline std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    return bytes;
}

// The index where two byte strings first differ, or npos; keeps failures of
// multi-MiB comparisons readable.
inline std::size_t FirstDifference(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return i;
    }
    return a.size() == b.size() ? std::string::npos : n;
}

// Whether the descriptor has something to read within the time.
inline bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

}  // namespace tarnbrook::testing
