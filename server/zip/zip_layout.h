// The byte layout of a folder sent as one stored (uncompressed) ZIP archive.
// Pure: entries in, offsets and record bytes out. Every local header is
// written before its file's CRC is known (general-purpose bit 3: a data
// descriptor follows the data), so the archive's length and every offset are
// known before the first byte goes out. ZIP64 records appear exactly where a
// size, an offset or the entry count does not fit the classic fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnbrook {

// The classic fields hold values below these; the maximum itself means "see
// the ZIP64 record".
inline constexpr std::uint64_t kZip32Limit = 0xFFFFFFFFu;
inline constexpr std::uint64_t kZip16Limit = 0xFFFFu;

struct ZipEntry {
    std::string name;  // UTF-8, "/"-separated; a folder's ends with "/"
    bool folder = false;
    std::uint64_t size = 0;  // 0 for a folder
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    // Where the bytes come from and what they were when the tree was read:
    // not part of the archive's bytes, but of its identity.
    std::string local;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0;
};

// Where one entry's records lie in the archive.
struct ZipPlace {
    std::uint64_t localHeader = 0;  // offset of the local header
    std::uint32_t localHeaderLength = 0;
    std::uint32_t descriptorLength = 0;  // 0 for a folder (no data descriptor)
    std::uint64_t central = 0;           // offset of its central directory header
    std::uint32_t centralLength = 0;
    std::uint64_t DataStart() const { return localHeader + localHeaderLength; }
};

struct ZipLayout {
    std::vector<ZipEntry> entries;
    std::vector<ZipPlace> places;
    std::uint64_t centralStart = 0;
    std::uint64_t centralSize = 0;
    std::uint64_t endStart = 0;  // the ZIP64 end record when there is one, else the classic one
    bool zip64End = false;
    std::uint64_t size = 0;  // of the whole archive
};

// True when the entry's local header carries the ZIP64 sizes (and so its
// data descriptor has 8-byte sizes).
bool NeedsZip64Sizes(const ZipEntry& entry);

ZipLayout LayOutZip(std::vector<ZipEntry> entries);

// The records of entry k (crc: the CRC-32 of its data, 0 for a folder).
std::string ZipLocalHeader(const ZipLayout& layout, std::size_t k);
std::string ZipDescriptor(const ZipLayout& layout, std::size_t k, std::uint32_t crc);
std::string ZipCentralHeader(const ZipLayout& layout, std::size_t k, std::uint32_t crc);
// The end records: ZIP64 end record and locator when needed, then the classic one.
std::string ZipEndRecords(const ZipLayout& layout);

// What the archive holds at a byte position.
struct ZipPiece {
    enum class Kind { LocalHeader, FileData, Descriptor, CentralHeader, End } kind = Kind::End;
    std::size_t entry = 0;     // all but End
    std::uint64_t start = 0;   // the piece's first byte in the archive
    std::uint64_t length = 0;  // the piece's length
    std::uint64_t End() const { return start + length; }
};
// The piece holding position (position < layout.size). Empty files have no
// FileData piece; folders have neither FileData nor Descriptor.
ZipPiece ZipPieceAt(const ZipLayout& layout, std::uint64_t position);

// The entries whose CRC-32 the part [first, end) writes (in a descriptor or
// a central header) without sending their data from its first byte: their
// CRCs must be known before the part starts.
std::vector<std::size_t> ZipCrcsNeeded(const ZipLayout& layout, std::uint64_t first,
                                       std::uint64_t end);

// The MS-DOS time and date fields of a local time (years before 1980 are 1980).
struct DosDateTime {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};
DosDateTime ToDosDateTime(int year, int month, int day, int hour, int minute, int second);

// A validator of the layout: every entry's name, size, time and identity.
std::string ZipEntityTag(const ZipLayout& layout);

}  // namespace tarnbrook
