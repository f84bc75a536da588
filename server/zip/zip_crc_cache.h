// CRC-32s of files already sent in an archive, so that a resumed archive can
// write its central directory without reading those files again. A file is
// known by its identity and state: a changed file is a different key.
// Bounded: past its capacity the oldest entries are forgotten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>

namespace tarnbrook {

struct ZipCrcKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const ZipCrcKey&) const = default;
};

class ZipCrcCache {
  public:
    explicit ZipCrcCache(std::size_t capacity = 100000) : capacity_(capacity) {}

    std::optional<std::uint32_t> Find(const ZipCrcKey& key) const;
    void Store(const ZipCrcKey& key, std::uint32_t crc);
    std::size_t Size() const { return crcs_.size(); }

  private:
    struct KeyHash {
        std::size_t operator()(const ZipCrcKey& key) const;
    };
    std::size_t capacity_;
    std::unordered_map<ZipCrcKey, std::uint32_t, KeyHash> crcs_;
    std::deque<ZipCrcKey> order_;  // oldest first
};

}  // namespace tarnbrook
