/*
 * Keeps one row per connected slot in a vector, in insertion order. The Mark methods move a row
 * between Reading, Answering and Idle and stamp its times. IdleSlots and SlotToGiveUp read those
 * stamps to pick connections to close. Rows are found by a linear search on slot, and calls for a
 * slot without a row do nothing. Per-address counting compares each row's limitKey, which
 * SetClientAddress can replace once a request names its client.
 */
#include "server/connection_table.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

namespace tarnbrook {

// Text without a colon is returned unchanged. IPv6 text that fails to parse is returned unchanged
// too, so it forms its own key. For example, 2001:db8:1:2:aa:bb:cc:dd has bytes 8 to 15 zeroed and
// becomes 2001:db8:1:2::/64.
std::string AddressLimitKey(std::string_view address) {
    if (address.find(':') == std::string_view::npos) return std::string(address);
    in6_addr bytes{};
    const std::string text(address);
    if (::inet_pton(AF_INET6, text.c_str(), &bytes) != 1) return text;
    // IPv6 loopback shares a key with IPv4 loopback, so both count toward one limit.
    if (IN6_IS_ADDR_LOOPBACK(&bytes)) return "127.0.0.1";
    // The first 64 bits name the network; the rest is the host's own choice.
    std::fill(std::begin(bytes.s6_addr) + 8, std::end(bytes.s6_addr), 0);
    std::array<char, INET6_ADDRSTRLEN> prefix{};
    ::inet_ntop(AF_INET6, &bytes, prefix.data(), prefix.size());
    return std::string(prefix.data()) + "/64";
}

void ConnectionTable::AddConnectionRow(int slot, std::string address,
                                       std::chrono::steady_clock::time_point now) {
    // The key is taken before the address is moved into the row.
    std::string key = AddressLimitKey(address);
    // A new row starts in Reading, with PhaseSince and LastProgress at now, so the header timeout
    // runs from the connection's start.
    rows_.push_back(ConnectionRow{"A" + std::to_string(slot), std::move(address), now,
                                  std::string(kNormalConnection), slot,
                                  ConnectionRow::Phase::Reading, now, now, std::move(key)});
}

ConnectionRow* ConnectionTable::Find(int slot) {
    auto it = std::find_if(rows_.begin(), rows_.end(),
                           [slot](const ConnectionRow& row) { return row.Slot == slot; });
    // The pointer aims into rows_, so any later push_back or erase invalidates it.
    return it == rows_.end() ? nullptr : &*it;
}

// LastProgress is reset as well, so the Answering stall clock starts when the request has arrived.
void ConnectionTable::MarkRequestRead(int slot, std::chrono::steady_clock::time_point now) {
    if (ConnectionRow* row = Find(slot)) {
        row->phase = ConnectionRow::Phase::Answering;
        row->PhaseSince = now;
        row->LastProgress = now;
    }
}

// LastProgress is left alone, because only PhaseSince is read for idle rows.
void ConnectionTable::MarkIdle(int slot, std::chrono::steady_clock::time_point now) {
    if (ConnectionRow* row = Find(slot)) {
        row->phase = ConnectionRow::Phase::Idle;
        row->PhaseSince = now;
    }
}

void ConnectionTable::MarkRequestBegun(int slot, std::chrono::steady_clock::time_point now) {
    if (ConnectionRow* row = Find(slot)) {
        row->phase = ConnectionRow::Phase::Reading;
        row->PhaseSince = now;
    }
}

void ConnectionTable::MarkProgress(int slot, std::chrono::steady_clock::time_point now) {
    if (ConnectionRow* row = Find(slot)) row->LastProgress = now;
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

// This is true once the count reaches the limit. With a limit of 4 and 4 rows, a fifth connection
// is over the limit.
bool ConnectionTable::TooManyFromAddress(std::string_view address, int limit) const {
    return CountFromAddress(address) >= limit;
}

int ConnectionTable::CountFromAddress(std::string_view address) const {
    const std::string key = AddressLimitKey(address);
    return static_cast<int>(std::count_if(
        rows_.begin(), rows_.end(), [&](const ConnectionRow& row) { return row.limitKey == key; }));
}

// The key is computed before the address is moved.
void ConnectionTable::SetClientAddress(int slot, std::string address) {
    if (ConnectionRow* row = Find(slot)) {
        row->limitKey = AddressLimitKey(address);
        row->ClientAddress = std::move(address);
    }
}

std::vector<int> ConnectionTable::IdleSlots(std::chrono::steady_clock::time_point now,
                                            std::chrono::milliseconds second) const {
    constexpr long kHeaderSeconds = 20;
    constexpr long kStallSeconds = 60;
    std::vector<int> idle;
    // Rows are walked from the back, so the most recently added slots come first in the result.
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
        bool overdue = false;
        switch (it->phase) {
            case ConnectionRow::Phase::Reading:
                // Duration division truncates to whole seconds. For example, 20.9 s counts as 20,
                // which is not over 20, so a row is cut only from 21 whole seconds.
                overdue = (now - it->PhaseSince) / second > kHeaderSeconds;
                break;
            case ConnectionRow::Phase::Answering:
                overdue = (now - it->LastProgress) / second > kStallSeconds;
                break;
            case ConnectionRow::Phase::Idle:
                overdue = (now - it->PhaseSince) / second > kIdleSeconds;
                break;
        }
        if (overdue) idle.push_back(it->Slot);
    }
    return idle;
}

std::optional<int> ConnectionTable::SlotToGiveUp(std::chrono::steady_clock::time_point now,
                                                 std::chrono::milliseconds second,
                                                 std::optional<std::string_view> address,
                                                 bool stalled) const {
    const std::string key = address ? AddressLimitKey(*address) : std::string();
    const ConnectionRow* idlest = nullptr;
    const ConnectionRow* stalest = nullptr;
    // The time is kept apart from the row because Reading rows compare PhaseSince while Answering
    // rows compare LastProgress.
    std::chrono::steady_clock::time_point stalestSince{};
    for (const ConnectionRow& row : rows_) {
        if (address && row.limitKey != key) continue;
        if (row.phase == ConnectionRow::Phase::Idle) {
            if (!idlest || row.PhaseSince < idlest->PhaseSince) idlest = &row;
            continue;
        }
        const bool reading = row.phase == ConnectionRow::Phase::Reading;
        const auto since = reading ? row.PhaseSince : row.LastProgress;
        const long needed = reading ? kStalledHeaderSeconds : kStalledSeconds;
        // Unlike IdleSlots, this test is "at least". A Reading row qualifies after exactly 1
        // second.
        if ((now - since) < needed * second) continue;
        if (!stalest || since < stalestSince) {
            stalest = &row;
            stalestSince = since;
        }
    }
    // An idle row always wins over a stalled one. A stalled row is chosen only when the caller
    // passes stalled.
    if (idlest) return idlest->Slot;
    if (stalled && stalest) return stalest->Slot;
    return std::nullopt;
}

}  // namespace tarnbrook
