// The table of active connections: one row per connected slot, in order of
// acceptance. It serves the per-address limit, the idle sweep, the choice of
// a connection to give up for a newcomer, and the download pace.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnbrook {

inline constexpr std::string_view kNormalConnection = "Normal connection";

struct ConnectionRow {
    std::string key;  // "A" + slot
    std::string ClientAddress;
    std::chrono::steady_clock::time_point ConnectTime;
    std::string Remark;
    int Slot = 0;
    // Where the connection's current request stands, and since when:
    // Reading from the connection's start or the request's first byte,
    // Idle from the end of the last answer.
    enum class Phase { Reading, Answering, Idle } phase = Phase::Reading;
    std::chrono::steady_clock::time_point PhaseSince;
    // When the peer last made progress (the request arrived, or it accepted
    // bytes of the answer).
    std::chrono::steady_clock::time_point LastProgress;
    std::string limitKey;  // AddressLimitKey of the address
};

// The key the per-address limit counts by: an IPv4 address as it is, an IPv6
// address by its /64 prefix (one subscriber's network), ::1 as 127.0.0.1.
std::string AddressLimitKey(std::string_view address);

class ConnectionTable {
  public:
    void AddConnectionRow(int slot, std::string address, std::chrono::steady_clock::time_point now);
    void RemoveConnectionRow(int slot);
    void SetConnectionRemark(int slot, std::string_view text);
    void ClearConnectionTable() { rows_.clear(); }
    // The request has arrived whole / the peer accepted bytes of the answer.
    void MarkRequestRead(int slot, std::chrono::steady_clock::time_point now);
    void MarkProgress(int slot, std::chrono::steady_clock::time_point now);
    // A kept connection waits for its next request / that request's first
    // byte has come.
    void MarkIdle(int slot, std::chrono::steady_clock::time_point now);
    void MarkRequestBegun(int slot, std::chrono::steady_clock::time_point now);
    // True when `limit` rows already come from the address (by AddressLimitKey).
    bool TooManyFromAddress(std::string_view address, int limit) const;
    // Rows from the address (by AddressLimitKey).
    int CountFromAddress(std::string_view address) const;
    // The client behind a trusted proxy is known once its request has
    // arrived: from then on the row counts for that address.
    void SetClientAddress(int slot, std::string address);
    // Slots to close (second: the length of one second), last row first: a
    // request whose header block has not arrived whole within 20 whole
    // seconds of its first byte (of the connection's start, for the first),
    // a kept connection idle for more than kIdleSeconds, and any connection
    // whose peer made no progress for more than 60 whole seconds while it
    // was answered. A slow peer that keeps reading is never cut.
    std::vector<int> IdleSlots(std::chrono::steady_clock::time_point now,
                               std::chrono::milliseconds second) const;

    // Which connection to close so that a newcomer is let in: the one idle
    // longest between requests (of the address, when one is named). With
    // stalled, failing an idle one, the one without progress for longest:
    // a header block incomplete for at least kStalledHeaderSeconds, or an
    // answer the peer took nothing of for kStalledSeconds. Nothing when none
    // qualifies.
    std::optional<int> SlotToGiveUp(std::chrono::steady_clock::time_point now,
                                    std::chrono::milliseconds second,
                                    std::optional<std::string_view> address, bool stalled) const;

    static constexpr long kIdleSeconds = 30;
    static constexpr long kStalledHeaderSeconds = 1;
    static constexpr long kStalledSeconds = 5;

    const std::vector<ConnectionRow>& Rows() const { return rows_; }

  private:
    ConnectionRow* Find(int slot);

    std::vector<ConnectionRow> rows_;
};

}  // namespace tarnbrook
