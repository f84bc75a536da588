#include "server/password/failed_attempts.h"

#include <algorithm>

namespace tarnbrook {

std::chrono::milliseconds FailureDelay(int failures) {
    if (failures <= FailedAttempts::kFreeFailures) return std::chrono::milliseconds(0);
    // Doubling from 1 s; the shift stops well before it could overflow.
    const int doublings = std::min(failures - FailedAttempts::kFreeFailures - 1, 16);
    const std::chrono::milliseconds delay = std::chrono::seconds(1) * (1 << doublings);
    return std::min<std::chrono::milliseconds>(delay, FailedAttempts::kLongestDelay);
}

std::chrono::milliseconds FailedAttempts::RecordFailure(std::string_view key,
                                                        Clock::time_point now) {
    if (entries_.size() > kPruneAbove) Prune(now);
    // Failures from more addresses than this within ten minutes are a flood:
    // forgetting them all keeps the memory bounded.
    if (entries_.size() > kPruneAbove * 16) entries_.clear();
    Entry& entry = entries_[std::string(key)];
    if (entry.failures > 0 && now - entry.last >= kForgetAfter) entry.failures = 0;
    ++entry.failures;
    entry.last = now;
    return FailureDelay(entry.failures);
}

void FailedAttempts::RecordSuccess(std::string_view key) {
    if (entries_.empty()) return;
    entries_.erase(std::string(key));
}

int FailedAttempts::Failures(std::string_view key, Clock::time_point now) const {
    const auto it = entries_.find(std::string(key));
    if (it == entries_.end() || now - it->second.last >= kForgetAfter) return 0;
    return it->second.failures;
}

void FailedAttempts::Prune(Clock::time_point now) {
    std::erase_if(entries_,
                  [now](const auto& item) { return now - item.second.last >= kForgetAfter; });
}

}  // namespace tarnbrook
