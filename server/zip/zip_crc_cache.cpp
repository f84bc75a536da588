/*
 * Keeps CRC-32s in a hash map keyed by a file's device, inode, size and modification time. A deque
 * records the order in which keys were first stored, so Store can drop the earliest keys once the
 * map outgrows capacity_.
 */
#include "server/zip/zip_crc_cache.h"

namespace tarnbrook {

std::size_t ZipCrcCache::KeyHash::operator()(const ZipCrcKey& key) const {
    std::uint64_t h = key.inode * 0x9E3779B97F4A7C15ull;
    h ^= key.device + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h ^= key.size + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(key.modifiedNs) + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
}

std::optional<std::uint32_t> ZipCrcCache::Find(const ZipCrcKey& key) const {
    const auto it = crcs_.find(key);
    if (it == crcs_.end()) return std::nullopt;
    return it->second;
}

void ZipCrcCache::Store(const ZipCrcKey& key, std::uint32_t crc) {
    // A zero capacity stores nothing, so Find never hits.
    if (capacity_ == 0) return;
    const auto [it, added] = crcs_.insert_or_assign(key, crc);
    (void)it;
    // Overwriting a known key leaves its place in order_, so it is still evicted by the age of its
    // first store.
    if (!added) return;
    order_.push_back(key);
    while (crcs_.size() > capacity_) {
        crcs_.erase(order_.front());
        order_.pop_front();
    }
}

}  // namespace tarnbrook
