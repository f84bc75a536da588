// Wrong passwords per client address: the first few are answered at once,
// then each waits longer (1 s, 2 s, 4 s ... up to 30 s). An address is
// forgotten after ten minutes without a failure, or when it succeeds.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarnbrook {

// The wait before the answer to the n-th failure in a row (n from 1).
std::chrono::milliseconds FailureDelay(int failures);

class FailedAttempts {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kFreeFailures = 3;
    static constexpr std::chrono::seconds kLongestDelay{30};
    static constexpr std::chrono::minutes kForgetAfter{10};
    // Beyond this many addresses, forgotten ones are dropped at once.
    static constexpr std::size_t kPruneAbove = 4096;

    // Counts a failure of the key (an AddressLimitKey) at now; returns how
    // long its answer waits.
    std::chrono::milliseconds RecordFailure(std::string_view key, Clock::time_point now);
    void RecordSuccess(std::string_view key);
    // Failures in a row still remembered for the key at now.
    int Failures(std::string_view key, Clock::time_point now) const;
    std::size_t Size() const { return entries_.size(); }

  private:
    struct Entry {
        int failures = 0;
        Clock::time_point last;
    };
    void Prune(Clock::time_point now);

    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace tarnbrook
