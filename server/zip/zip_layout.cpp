/*
 * Computes every byte offset of a stored, uncompressed ZIP archive from the entries alone, then
 * builds each header on demand. LayOutZip places each entry's local header, data and descriptor in
 * turn, then the central directory, then the end records. It adds ZIP64 extras and end records
 * only where a size, offset or count reaches the classic field limits. ZipPieceAt maps any archive
 * offset back to the piece covering it, so output can start mid-archive, and ZipCrcsNeeded names
 * entries whose CRC a range needs but whose data it does not hold. The header builders repeat
 * LayOutZip's ZIP64 choices, so their lengths match the computed places.
 */
#include "server/zip/zip_layout.h"

#include <algorithm>
#include <cstdio>

namespace tarnbrook {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;

constexpr std::uint16_t kZip64ExtraTag = 0x0001;
constexpr std::uint16_t kFlagDescriptor = 0x0008;  // bit 3: CRC and sizes follow the data
constexpr std::uint16_t kFlagUtf8 = 0x0800;        // bit 11: names are UTF-8
constexpr std::uint16_t kVersionClassic = 20;      // 2.0: folders, data descriptors
constexpr std::uint16_t kVersionZip64 = 45;        // 4.5: ZIP64 records
constexpr std::uint16_t kMadeOnUnix = 3 << 8;      // the external attributes hold a mode

constexpr std::uint32_t kLocalHeaderFixed = 30;
constexpr std::uint32_t kCentralHeaderFixed = 46;
constexpr std::uint32_t kZip64EndLength = 56;
constexpr std::uint32_t kZip64LocatorLength = 20;
constexpr std::uint32_t kEndLength = 22;

// Unix modes in the high half of the external attributes; 0x10 is the
// MS-DOS folder bit for readers that only look there.
constexpr std::uint32_t kFileAttributes = 0100644u << 16;
constexpr std::uint32_t kFolderAttributes = (040755u << 16) | 0x10;

// Every ZIP field is little-endian, low byte first: Put16 of 0x1234 appends 0x34, then 0x12.
void Put16(std::string& out, std::uint64_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint64_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, (v >> 16) & 0xFFFF);
}
void Put64(std::string& out, std::uint64_t v) {
    Put32(out, v & 0xFFFFFFFFu);
    Put32(out, v >> 32);
}
// A classic field: the value, or the maximum when it lives in a ZIP64 record.
std::uint64_t Classic32(std::uint64_t v) {
    // A value at or past kZip32Limit is written as kZip32Limit itself, which sends readers to the
    // ZIP64 extra for the real value.
    return std::min(v, kZip32Limit);
}

// Only the central header records where the local header lies, so this affects just the central
// extra and the version needed.
bool OffsetNeedsZip64(const ZipPlace& place) {
    return place.localHeader >= kZip32Limit;
}

// Fields of the central header's ZIP64 extra: both sizes, then the offset.
int CentralZip64Fields(const ZipEntry& entry, const ZipPlace& place) {
    // For example, an entry whose size and offset both reach kZip32Limit gives 3 fields, a central
    // extra of 4 + 8 * 3 = 28 bytes.
    return (NeedsZip64Sizes(entry) ? 2 : 0) + (OffsetNeedsZip64(place) ? 1 : 0);
}

std::uint16_t VersionNeeded(const ZipEntry& entry, const ZipPlace& place) {
    return CentralZip64Fields(entry, place) > 0 ? kVersionZip64 : kVersionClassic;
}

std::uint16_t Flags(const ZipEntry& entry) {
    // Folders have no data and no descriptor, so only files set the descriptor bit. Every entry
    // sets the UTF-8 bit.
    return entry.folder ? kFlagUtf8 : kFlagUtf8 | kFlagDescriptor;
}

}  // namespace

bool NeedsZip64Sizes(const ZipEntry& entry) {
    return entry.size >= kZip32Limit;
}

ZipLayout LayOutZip(std::vector<ZipEntry> entries) {
    ZipLayout layout;
    layout.entries = std::move(entries);
    layout.places.resize(layout.entries.size());
    std::uint64_t position = 0;
    for (std::size_t k = 0; k < layout.entries.size(); ++k) {
        const ZipEntry& entry = layout.entries[k];
        ZipPlace& place = layout.places[k];
        // A wide file gets a 20-byte ZIP64 extra in its local header (tag, length and two zeroed
        // 8-byte sizes) and a descriptor with 8-byte sizes.
        const bool wide = NeedsZip64Sizes(entry);
        place.localHeader = position;
        place.localHeaderLength =
            kLocalHeaderFixed + static_cast<std::uint32_t>(entry.name.size()) + (wide ? 20 : 0);
        // The descriptor is a signature, a CRC and two sizes of 4 or 8 bytes, so 16 or 24 bytes.
        // For example, a 10-byte file named a.txt takes 30 + 5 = 35 bytes of header, 10 of data
        // and 16 of descriptor, so the next entry starts 61 bytes later.
        place.descriptorLength = entry.folder ? 0 : (wide ? 24 : 16);
        position += place.localHeaderLength + entry.size + place.descriptorLength;
    }
    layout.centralStart = position;
    for (std::size_t k = 0; k < layout.entries.size(); ++k) {
        ZipPlace& place = layout.places[k];
        // This second pass runs after every local offset is fixed, because a local offset at or
        // past kZip32Limit lengthens its central header.
        const int fields = CentralZip64Fields(layout.entries[k], place);
        place.central = position;
        place.centralLength = kCentralHeaderFixed +
                              static_cast<std::uint32_t>(layout.entries[k].name.size()) +
                              (fields > 0 ? 4 + 8 * fields : 0);
        position += place.centralLength;
    }
    layout.centralSize = position - layout.centralStart;
    layout.endStart = position;
    // Any count, directory size or directory start past the classic fields adds the ZIP64 end
    // record and locator (56 + 20 bytes) before the classic end record.
    layout.zip64End = layout.entries.size() >= kZip16Limit || layout.centralSize >= kZip32Limit ||
                      layout.centralStart >= kZip32Limit;
    // With the single a.txt above: 61 bytes of entry, a 46 + 5 = 51-byte central header and the
    // 22-byte end record make 134.
    layout.size =
        position + (layout.zip64End ? kZip64EndLength + kZip64LocatorLength : 0) + kEndLength;
    return layout;
}

std::string ZipLocalHeader(const ZipLayout& layout, std::size_t k) {
    const ZipEntry& entry = layout.entries[k];
    const ZipPlace& place = layout.places[k];
    const bool wide = NeedsZip64Sizes(entry);
    std::string out;
    out.reserve(place.localHeaderLength);
    Put32(out, kLocalHeaderSignature);
    // VersionNeeded also looks at the offset, so a file starting past kZip32Limit declares 4.5
    // here, even without a local extra.
    Put16(out, VersionNeeded(entry, place));
    Put16(out, Flags(entry));
    Put16(out, 0);  // stored
    Put16(out, entry.dosTime);
    Put16(out, entry.dosDate);
    // The CRC and sizes come in the data descriptor; a ZIP64 extra here says
    // that the descriptor's sizes are 8 bytes each.
    Put32(out, 0);
    // A wide entry puts kZip32Limit in both sizes, which points readers to the extra; its sizes
    // stay zero like the classic ones.
    Put32(out, wide ? kZip32Limit : 0);
    Put32(out, wide ? kZip32Limit : 0);
    Put16(out, entry.name.size());
    Put16(out, wide ? 20 : 0);
    out += entry.name;
    if (wide) {
        Put16(out, kZip64ExtraTag);
        Put16(out, 16);
        Put64(out, 0);
        Put64(out, 0);
    }
    return out;
}

std::string ZipDescriptor(const ZipLayout& layout, std::size_t k, std::uint32_t crc) {
    const ZipEntry& entry = layout.entries[k];
    std::string out;
    out.reserve(24);
    Put32(out, kDescriptorSignature);
    Put32(out, crc);
    // This must follow the same test as LayOutZip, which reserved 24 bytes for wide descriptors
    // and 16 for the others.
    if (NeedsZip64Sizes(entry)) {
        Put64(out, entry.size);
        Put64(out, entry.size);
    } else {
        Put32(out, entry.size);
        Put32(out, entry.size);
    }
    return out;
}

std::string ZipCentralHeader(const ZipLayout& layout, std::size_t k, std::uint32_t crc) {
    const ZipEntry& entry = layout.entries[k];
    const ZipPlace& place = layout.places[k];
    // The extra holds only the values that overflowed, sizes before offset, matching the length
    // LayOutZip reserved for this header.
    const int fields = CentralZip64Fields(entry, place);
    std::string out;
    out.reserve(place.centralLength);
    Put32(out, kCentralHeaderSignature);
    // The high byte marks the entry as made on Unix, so readers take the mode from the high half
    // of the external attributes.
    Put16(out, kMadeOnUnix | VersionNeeded(entry, place));
    Put16(out, VersionNeeded(entry, place));
    Put16(out, Flags(entry));
    Put16(out, 0);  // stored
    Put16(out, entry.dosTime);
    Put16(out, entry.dosDate);
    Put32(out, crc);
    Put32(out, Classic32(entry.size));  // compressed: stored, the same
    Put32(out, Classic32(entry.size));
    Put16(out, entry.name.size());
    Put16(out, fields > 0 ? 4 + 8 * fields : 0);
    Put16(out, 0);  // comment
    Put16(out, 0);  // disk
    Put16(out, 0);  // internal attributes
    Put32(out, entry.folder ? kFolderAttributes : kFileAttributes);
    Put32(out, Classic32(place.localHeader));
    out += entry.name;
    if (fields > 0) {
        Put16(out, kZip64ExtraTag);
        Put16(out, 8 * fields);
        if (NeedsZip64Sizes(entry)) {
            Put64(out, entry.size);
            Put64(out, entry.size);
        }
        if (OffsetNeedsZip64(place)) Put64(out, place.localHeader);
    }
    return out;
}

std::string ZipEndRecords(const ZipLayout& layout) {
    const std::uint64_t count = layout.entries.size();
    std::string out;
    out.reserve(kZip64EndLength + kZip64LocatorLength + kEndLength);
    if (layout.zip64End) {
        Put32(out, kZip64EndSignature);
        // The stored length leaves out the 12 bytes of the signature and this field: 56 - 12 = 44.
        Put64(out, kZip64EndLength - 12);  // the record's length after this field
        Put16(out, kMadeOnUnix | kVersionZip64);
        Put16(out, kVersionZip64);
        Put32(out, 0);  // this disk
        Put32(out, 0);  // the disk of the central directory
        Put64(out, count);
        Put64(out, count);
        Put64(out, layout.centralSize);
        Put64(out, layout.centralStart);
        Put32(out, kZip64LocatorSignature);
        Put32(out, 0);  // the disk of the ZIP64 end record
        // The locator points at endStart, because the ZIP64 end record is written first in this
        // block.
        Put64(out, layout.endStart);
        Put32(out, 1);  // disks in all
    }
    Put32(out, kEndSignature);
    Put16(out, 0);
    Put16(out, 0);
    // Counts beyond the 16-bit field are clamped to kZip16Limit, which sends readers to the ZIP64
    // record for the real count.
    Put16(out, std::min(count, kZip16Limit));
    Put16(out, std::min(count, kZip16Limit));
    Put32(out, Classic32(layout.centralSize));
    Put32(out, Classic32(layout.centralStart));
    Put16(out, 0);  // comment
    return out;
}

ZipPiece ZipPieceAt(const ZipLayout& layout, std::uint64_t position) {
    using Kind = ZipPiece::Kind;
    // Everything from endStart onward is one End piece, and its index is not used.
    if (position >= layout.endStart) {
        return {Kind::End, 0, layout.endStart, layout.size - layout.endStart};
    }
    const auto& places = layout.places;
    if (position >= layout.centralStart) {
        // Central headers lie in ascending order, so upper_bound finds the first one past
        // position, and the header before it covers position. Since position is at least
        // centralStart, the first entry's header, k never underflows; for example, headers at 61
        // and 112 with position 100 give k = 0.
        const auto it = std::upper_bound(
            places.begin(), places.end(), position,
            [](std::uint64_t p, const ZipPlace& place) { return p < place.central; });
        const auto k = static_cast<std::size_t>(it - places.begin()) - 1;
        return {Kind::CentralHeader, k, places[k].central, places[k].centralLength};
    }
    // Reaching here means position is before centralStart, so there is at least one entry, and the
    // first local header sits at 0.
    const auto it = std::upper_bound(
        places.begin(), places.end(), position,
        [](std::uint64_t p, const ZipPlace& place) { return p < place.localHeader; });
    const auto k = static_cast<std::size_t>(it - places.begin()) - 1;
    const ZipPlace& place = places[k];
    const std::uint64_t dataStart = place.DataStart();
    // With the a.txt entry above, position 20 falls in the header, 40 falls in the data (which
    // starts at 35), and 50 falls in the descriptor (which starts at 45).
    if (position < dataStart)
        return {Kind::LocalHeader, k, place.localHeader, place.localHeaderLength};
    const std::uint64_t size = layout.entries[k].size;
    if (position < dataStart + size) return {Kind::FileData, k, dataStart, size};
    return {Kind::Descriptor, k, dataStart + size, place.descriptorLength};
}

std::vector<std::size_t> ZipCrcsNeeded(const ZipLayout& layout, std::uint64_t first,
                                       std::uint64_t end) {
    // The range is half-open, [first, end). A piece overlaps it when it starts before end and
    // finishes after first, and an empty piece never overlaps.
    const auto overlaps = [&](std::uint64_t start, std::uint64_t length) {
        return length > 0 && start < end && first < start + length;
    };
    std::vector<std::size_t> needed;
    for (std::size_t k = 0; k < layout.entries.size(); ++k) {
        const ZipEntry& entry = layout.entries[k];
        const ZipPlace& place = layout.places[k];
        // An empty file's CRC-32 is 0, so it needs no reading. An entry whose data starts at or
        // after first is skipped here; the others need a CRC when their descriptor or central
        // header falls within the range.
        if (entry.size == 0 || place.DataStart() >= first) continue;
        if (overlaps(place.DataStart() + entry.size, place.descriptorLength) ||
            overlaps(place.central, place.centralLength))
            needed.push_back(k);
    }
    return needed;
}

DosDateTime ToDosDateTime(int year, int month, int day, int hour, int minute, int second) {
    // The format counts years from 1980 in seven bits.
    if (year < 1980) return {0, (1 << 5) | 1};  // 1980-01-01 00:00:00
    // Seven bits allow 1980 + 127 = 2107, so later years are capped there.
    if (year > 2107) year = 2107;
    DosDateTime dos;
    // Seconds are stored halved: 13:45:31 packs hour 13 << 11, minute 45 << 5 and 31 / 2 = 15.
    dos.time = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
    dos.date = static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
    return dos;
}

std::string ZipEntityTag(const ZipLayout& layout) {
    // FNV-1a over every entry's name and state.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto mix = [&hash](const void* data, std::size_t n) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) {
            hash ^= bytes[i];
            hash *= 0x100000001b3ull;
        }
    };
    for (const ZipEntry& entry : layout.entries) {
        // The zero byte separates names, so the names "ab" and "c" hash differently from "a" and
        // "bc".
        mix(entry.name.data(), entry.name.size() + 1);  // with its ending zero byte
        const std::uint64_t state[4] = {entry.size, static_cast<std::uint64_t>(entry.modifiedNs),
                                        entry.device, entry.inode};
        mix(state, sizeof state);
    }
    char tag[64];
    // The tag holds the hash in 16 hex digits and the archive size in hex. A change to any name,
    // file state or the layout's size gives a new tag, which IfRangeAllowsPart compares exactly.
    std::snprintf(tag, sizeof tag, "\"zip-%016llx-%llx\"", static_cast<unsigned long long>(hash),
                  static_cast<unsigned long long>(layout.size));
    return tag;
}

}  // namespace tarnbrook
