// The table of active connections: one row per connected slot, in order of
// acceptance. It serves the per-address limit, the idle sweep and the
// download pace.
#pragma once

#include <chrono>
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
};

class ConnectionTable {
  public:
    void AddConnectionRow(int slot, std::string address, std::chrono::steady_clock::time_point now);
    void RemoveConnectionRow(int slot);
    void SetConnectionRemark(int slot, std::string_view text);
    void ClearConnectionTable() { rows_.clear(); }
    // True when `limit` rows already come from the address.
    bool TooManyFromAddress(std::string_view address, int limit) const;
    // Slots whose remark is still "Normal connection" and that were accepted
    // more than 60 whole seconds ago (second: the length of one second), last
    // row first.
    std::vector<int> IdleSlots(std::chrono::steady_clock::time_point now,
                               std::chrono::milliseconds second) const;

    const std::vector<ConnectionRow>& Rows() const { return rows_; }

  private:
    std::vector<ConnectionRow> rows_;
};

}  // namespace tarnbrook
