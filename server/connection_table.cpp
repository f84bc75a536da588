#include "server/connection_table.h"

#include <algorithm>

namespace tarnbrook {

void ConnectionTable::AddConnectionRow(int slot, std::string address,
                                       std::chrono::steady_clock::time_point now) {
    rows_.push_back(ConnectionRow{"A" + std::to_string(slot), std::move(address), now,
                                  std::string(kNormalConnection), slot});
}

void ConnectionTable::RemoveConnectionRow(int slot) {
    auto it = std::find_if(rows_.begin(), rows_.end(),
                           [slot](const ConnectionRow& row) { return row.Slot == slot; });
    if (it != rows_.end()) rows_.erase(it);
}

void ConnectionTable::SetConnectionRemark(int slot, std::string_view text) {
    auto it = std::find_if(rows_.begin(), rows_.end(),
                           [slot](const ConnectionRow& row) { return row.Slot == slot; });
    if (it != rows_.end() && it->Remark != text) it->Remark = std::string(text);
}

bool ConnectionTable::TooManyFromAddress(std::string_view address, int limit) const {
    const auto count = std::count_if(rows_.begin(), rows_.end(), [&](const ConnectionRow& row) {
        return row.ClientAddress == address;
    });
    return count >= limit;
}

std::vector<int> ConnectionTable::IdleSlots(std::chrono::steady_clock::time_point now,
                                            std::chrono::milliseconds second) const {
    constexpr long kIdleSeconds = 60;
    std::vector<int> idle;
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
        if (it->Remark != kNormalConnection) continue;
        const auto wholeSeconds = (now - it->ConnectTime) / second;
        if (wholeSeconds > kIdleSeconds) idle.push_back(it->Slot);
    }
    return idle;
}

}  // namespace tarnbrook
