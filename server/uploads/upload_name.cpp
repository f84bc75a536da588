/*
 * Turns a visitor's file name into one that can be created in the upload folder, numbers it when
 * the name is taken, and maps it to a hidden partial name. Numbering and shortening both go
 * through SplitExtension and FittedName, which keep the result within kLongestUploadName bytes by
 * cutting only the stem. A partial name is a fixed prefix plus 16 lowercase hex digits of a hash,
 * and that is the only form IsPartialUploadName accepts.
 */
#include "server/uploads/upload_name.h"

#include <cstdint>
#include <cstdio>

#include "platform/ascii.h"

namespace tarnbrook {
namespace {

constexpr std::string_view kPartialPrefix = ".tarnbrook-upload-";
constexpr std::size_t kPartialHexDigits = 16;
// Longer tails after the last dot are part of the name, not an extension.
constexpr std::size_t kLongestExtension = 16;

// The length of the UTF-8 sequence starting at text[at], or 0 when the
// bytes there are not one (overlong forms and surrogates included).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t code = 0;
    // ASCII takes one byte. Leads 0x80–0xC1 and 0xF5 and above fall into the else branch: they are
    // continuation bytes, overlong two-byte leads, or beyond U+10FFFF.
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is not valid.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Three-byte codes below 0x800 are overlong; E0 80 80, for example, decodes to 0. Codes
    // D800–DFFF are surrogates.
    if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return 0;
    if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return 0;
    return length;
}

// The last part of a path as browsers and tools send it, "/" or "\" apart.
std::string_view LastPart(std::string_view given) {
    const std::size_t cut = given.find_last_of("/\\");
    return cut == std::string_view::npos ? given : given.substr(cut + 1);
}

// At most `limit` bytes of text, cut only between characters.
std::string_view ShortenedTo(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

struct NameParts {
    std::string_view stem;
    std::string_view extension;  // with its dot; empty when none
};

// "b.tar.gz" keeps ".tar.gz" together; a leading dot starts no extension.
NameParts SplitExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A name with no dot, a leading dot (a hidden name), or a tail longer than 16 bytes counting
    // its dot gets no extension.
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kLongestExtension) {
        return {name, {}};
    }
    std::size_t start = dot;
    const std::string_view before = name.substr(0, dot);
    // The stem must be longer than ".tar": "x.tar.gz" keeps ".tar.gz", but ".tar.gz" splits into
    // ".tar" and ".gz".
    if (before.size() > 4 && EqualsIgnoringCase(before.substr(before.size() - 4), ".tar")) {
        start = dot - 4;
    }
    return {name.substr(0, start), name.substr(start)};
}

std::string FittedName(std::string_view stem, std::string_view middle, std::string_view extension) {
    std::string name;
    // The extension is at most 16 bytes and the middle is short, so only the stem gives up room.
    const std::size_t room = kLongestUploadName - middle.size() - extension.size();
    name += ShortenedTo(stem, room);
    name += middle;
    name += extension;
    return name;
}

}  // namespace

std::optional<std::string> CleanUploadName(std::string_view given) {
    const std::string_view part = LastPart(given);
    std::string clean;
    for (std::size_t at = 0; at < part.size();) {
        const std::size_t length = Utf8SequenceLength(part, at);
        if (length == 0) {
            clean += '_';
            ++at;
            continue;
        }
        const unsigned char lead = static_cast<unsigned char>(part[at]);
        // C2 followed by a byte below A0 encodes U+0080–U+009F, the C1 controls. part[at + 1]
        // exists because length is 2 here.
        const bool control = lead < 0x20 || lead == 0x7F ||
                             (lead == 0xC2 && static_cast<unsigned char>(part[at + 1]) < 0xA0);
        if (!control) clean.append(part.substr(at, length));
        at += length;
    }
    // Trimming dots and blanks at both ends turns "...", " . " and ".." into nothing, so such
    // names are refused.
    const std::size_t first = clean.find_first_not_of(". ");
    if (first == std::string::npos) return std::nullopt;
    const std::size_t last = clean.find_last_not_of(". ");
    clean = clean.substr(first, last - first + 1);
    if (clean.size() > kLongestUploadName) {
        NameParts parts = SplitExtension(clean);
        clean = FittedName(parts.stem, {}, parts.extension);
    }
    return clean;
}

std::string NumberedName(std::string_view name, int number) {
    const NameParts parts = SplitExtension(name);
    return FittedName(parts.stem, " (" + std::to_string(number) + ")", parts.extension);
}

std::string PartialUploadName(std::string_view name) {
    // FNV-1a: a short, stable digest; the name itself may be 255 bytes long.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // FNV-1a over each byte of the name, so the same name always gives the same partial.
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    char hex[kPartialHexDigits + 1];
    // 16 hex digits and the terminator fill hex exactly.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(kPartialPrefix) + hex;
}

bool IsPartialUploadName(std::string_view entry) {
    if (!entry.starts_with(kPartialPrefix)) return false;
    const std::string_view digits = entry.substr(kPartialPrefix.size());
    if (digits.size() != kPartialHexDigits) return false;
    for (const char c : digits) {
        // Only lowercase digits are accepted, matching what %016llx writes.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace tarnbrook
