// The texts that travel through the shared message channel "GWCHAN1" and its
// byte layout, as pure functions, and the protocol of the two sides built on
// ClassFileMap: the monitor marks the channel "Ready" and takes each record;
// the message plug-in waits for "Ready" (or a fresh, empty channel) before it
// writes, so that no record overwrites another.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "channel/class_file_map.h"

namespace tarnbrook {

// The area: a signed 32-bit little-endian count at offset 0, then up to
// 2 x count bytes of UTF-8 text, ended by a zero byte when shorter.
inline constexpr std::size_t kChannelSize = 65535;
inline constexpr std::int32_t kLongestChannelCount = 32765;
inline constexpr std::string_view kChannelName = "GWCHAN1";
inline constexpr std::string_view kReadyText = "Ready";
// Between the name and the message of a record: the codes 5, 6 and 7.
inline constexpr std::string_view MessageSeparator = "\x05\x06\x07";
// The title under which the monitor is found, with or without a window.
inline constexpr std::string_view kMonitorWindowTitle = "Gullwatch for Tarnbrook Pro";

// The count written for a text: its UTF-16 code units, raised to half its
// bytes (rounded up) so that 2 x count always holds the whole UTF-8 text.
std::int32_t ChannelCount(std::string_view text);

// Writes the text into the area; false (and nothing written) when the area is
// smaller than kChannelSize or the count passes kLongestChannelCount.
bool WriteChannelText(std::span<unsigned char> area, std::string_view text);
// The area's text: 2 x count bytes from offset 4, cut before the first zero
// byte; empty for a count of 0 or less. A count too large for the area reads
// what the area holds.
std::string ReadChannelText(std::span<const unsigned char> area);

struct MessageRecord {
    std::string name;
    std::string message;

    bool operator==(const MessageRecord&) const = default;
};

std::string FormatMessageRecord(const MessageRecord& record);
// Split at the first MessageSeparator; nothing when the text has none.
std::optional<MessageRecord> ParseMessageRecord(std::string_view text);

// The monitor at its start: an empty channel becomes "Ready"; any other text,
// a record left for it above all, stays.
void MarkChannelReady(ClassFileMap& channel);

// The monitor's poll.
struct TakeResult {
    enum class Kind { Nothing, Taken, Discarded };
    Kind kind = Kind::Nothing;
    MessageRecord record;  // when Taken
};
// Takes a waiting record and writes "Ready", in one locked step. A text that is
// neither "Ready", empty nor a record is discarded the same way.
TakeResult TakeMessage(ClassFileMap& channel);

// The writer: waits until the channel reads "Ready" or empty, then writes the
// record, in one locked step. False when the time limit passes first, the
// channel is unusable or the record too long.
bool HandOverMessage(ClassFileMap& channel, const MessageRecord& record,
                     std::chrono::milliseconds limit);

}  // namespace tarnbrook
