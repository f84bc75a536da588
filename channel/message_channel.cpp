/*
 * Defines the channel's byte layout and the message handshake on top of ClassFileMap. The area
 * starts with a 4-byte little-endian count of 16-bit units, followed by the text; a reader takes
 * twice that many bytes and stops at the first zero byte. A record is name, MessageSeparator,
 * message, and the ready text marks a free slot. HandOverMessage writes only into an empty or
 * ready area, and TakeMessage replaces any other text with the ready text, so at most one record
 * waits at a time.
 */
#include "channel/message_channel.h"

#include <time.h>

#include <cstring>

namespace tarnbrook {
namespace {

constexpr std::size_t kCountSize = 4;

bool IsContinuationByte(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

// Counts UTF-16 units by skipping continuation bytes and counting four-byte leads as two, then
// takes the larger of that and half the byte length rounded up, so 2*count bytes always hold the
// text: "é" is 2 bytes and 1 unit, so count 1; "€" is 3 bytes and 1 unit, so count 2. The cap
// keeps the result in int32 while still exceeding the limit.
std::int32_t ChannelCount(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsContinuationByte(byte)) continue;
        // A four-byte sequence is a character beyond the 16-bit plane: two units.
        units += byte >= 0xF0 ? 2 : 1;
    }
    const std::size_t halfBytes = (text.size() + 1) / 2;
    const std::size_t count = units > halfBytes ? units : halfBytes;
    return count > static_cast<std::size_t>(kLongestChannelCount) + 1
               ? kLongestChannelCount + 1
               : static_cast<std::int32_t>(count);
}

// The count goes out little-endian, then the raw bytes; e.g. "héllo" gives count 5, ten reserved
// bytes, six written, and a zero byte at offset 10.
bool WriteChannelText(std::span<unsigned char> area, std::string_view text) {
    if (area.size() < kChannelSize) return false;
    const std::int32_t count = ChannelCount(text);
    if (count > kLongestChannelCount) return false;
    const auto value = static_cast<std::uint32_t>(count);
    for (std::size_t i = 0; i < kCountSize; ++i)
        area[i] = static_cast<unsigned char>(value >> (8 * i));
    std::memcpy(area.data() + kCountSize, text.data(), text.size());
    // A terminating zero is written only when the text is shorter than its reserved 2*count bytes;
    // otherwise the count alone bounds it.
    if (text.size() < 2 * static_cast<std::size_t>(count)) area[kCountSize + text.size()] = 0;
    return true;
}

// A count of zero, or one with the top bit set (negative as int32), reads as empty; the size is
// clamped to the area and cut at the first zero byte.
std::string ReadChannelText(std::span<const unsigned char> area) {
    if (area.size() < kCountSize) return {};
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < kCountSize; ++i) value |= std::uint32_t{area[i]} << (8 * i);
    const auto count = static_cast<std::int32_t>(value);
    if (count <= 0) return {};
    std::size_t size = 2 * static_cast<std::size_t>(count);
    if (size > area.size() - kCountSize) size = area.size() - kCountSize;
    const auto* begin = reinterpret_cast<const char*>(area.data() + kCountSize);
    const std::string_view bytes(begin, size);
    return std::string(bytes.substr(0, bytes.find('\0')));
}

std::string FormatMessageRecord(const MessageRecord& record) {
    return record.name + std::string(MessageSeparator) + record.message;
}

// Splits at the first separator, so a name cannot contain the separator while a message can.
std::optional<MessageRecord> ParseMessageRecord(std::string_view text) {
    const auto at = text.find(MessageSeparator);
    if (at == std::string_view::npos) return std::nullopt;
    return MessageRecord{std::string(text.substr(0, at)),
                         std::string(text.substr(at + MessageSeparator.size()))};
}

// Writes the ready text only into an empty area, so a waiting record or an existing ready text is
// left untouched.
void MarkChannelReady(ClassFileMap& channel) {
    channel.Exchange([](std::string_view current) -> std::optional<std::string> {
        if (!current.empty()) return std::nullopt;
        return std::string(kReadyText);
    });
}

// Empty or ready text leaves the default result and the area unchanged; any other text is replaced
// by the ready text, so an unparsable record is discarded rather than blocking senders.
TakeResult TakeMessage(ClassFileMap& channel) {
    TakeResult result;
    channel.Exchange([&](std::string_view current) -> std::optional<std::string> {
        if (current.empty() || current == kReadyText) return std::nullopt;
        if (auto record = ParseMessageRecord(current)) {
            result.kind = TakeResult::Kind::Taken;
            result.record = std::move(*record);
        } else {
            result.kind = TakeResult::Kind::Discarded;
        }
        return std::string(kReadyText);
    });
    return result;
}

bool HandOverMessage(ClassFileMap& channel, const MessageRecord& record,
                     std::chrono::milliseconds limit) {
    const std::string text = FormatMessageRecord(record);
    // Too-long text or an unusable channel fails at once instead of polling until the deadline.
    if (ChannelCount(text) > kLongestChannelCount || !channel.Usable()) return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        bool written = false;
        // The test and the write happen under one exclusive lock, so two senders cannot both claim
        // a ready area; otherwise it retries every 10 ms until the deadline.
        channel.Exchange([&](std::string_view current) -> std::optional<std::string> {
            if (!current.empty() && current != kReadyText) return std::nullopt;
            written = true;
            return text;
        });
        if (written) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Asking costs a lock and a look at a few bytes.
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace tarnbrook
