/*
 * Checks the byte layout of an uncompressed ZIP archive whose record positions are all worked out
 * by LayOutZip from the names and sizes, with CRCs supplied later to the record builders. Each
 * entry has a local header, data, an optional descriptor and a central header, followed by the end
 * records. The builders must return exactly as many bytes as the layout planned. ZipPieceAt maps
 * any archive position back to its record, ZipCrcsNeeded lists the entries whose CRCs a byte range
 * needs, and ZipEntityTag sums up the entries' state. Multi-byte fields are read back with Read at
 * their field offsets.
 */
#include "server/zip/zip_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarnbrook {
namespace {

// One GiB, used to build sizes and positions past the 32-bit fields.
constexpr std::uint64_t kGiB = 1ull << 30;

// Builds a file entry with every other field left at its default.
ZipEntry File(std::string name, std::uint64_t size) {
    ZipEntry e;
    e.name = std::move(name);
    e.size = size;
    return e;
}
ZipEntry Folder(std::string name) {
    ZipEntry e;
    e.name = std::move(name);
    e.folder = true;
    return e;
}

// Reads width bytes as little-endian, working from the highest byte down, so bytes 50 4b 03 04
// read as 0x04034b50. at() throws when a record is shorter than the field asked for.
std::uint64_t Read(const std::string& bytes, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return v;
}

// Lengths of one entry's records, and whether the archive needs the ZIP64 end.
TEST(ZipLayoutTest, RecordLengthsAndZip64Thresholds) {
    // A local header is 30 bytes plus the name, so "a.txt" gives 35. A central header is 46 bytes
    // plus the name, giving 51. A classic descriptor is 16 bytes and folders have none. From a
    // size of 0xFFFFFFFF on, a 20-byte ZIP64 extra holding both sizes is added to both headers
    // ("b": 31 + 20 = 51 and 47 + 20 = 67), and the descriptor grows to 24 bytes.
    const struct {
        const char* what;
        ZipEntry entry;
        std::uint32_t localHeader, descriptor, central;
    } cases[] = {
        {"small file", File("a.txt", 5), 35, 16, 51},
        {"folder", Folder("d/"), 32, 0, 48},
        {"empty file", File("e", 0), 31, 16, 47},
        {"one below the limit", File("b", 0xFFFFFFFEull), 31, 16, 47},
        {"exactly the limit: the field's maximum means ZIP64", File("b", 0xFFFFFFFFull), 51, 24,
         67},
        {"4 GiB + 1", File("big", 4 * kGiB + 1), 53, 24, 69},
    };
    for (const auto& c : cases) {
        const ZipLayout layout = LayOutZip({c.entry});
        ASSERT_EQ(layout.places.size(), 1u) << c.what;
        const ZipPlace& p = layout.places[0];
        EXPECT_EQ(p.localHeader, 0u) << c.what;
        EXPECT_EQ(p.localHeaderLength, c.localHeader) << c.what;
        EXPECT_EQ(p.descriptorLength, c.descriptor) << c.what;
        EXPECT_EQ(p.centralLength, c.central) << c.what;
        // With one entry, the central directory starts right after that entry's header, data and
        // descriptor.
        EXPECT_EQ(layout.centralStart, c.localHeader + c.entry.size + c.descriptor) << c.what;
        // One entry stays within the classic end record unless its central
        // directory starts past 4 GiB.
        const bool zip64End = layout.centralStart >= kZip32Limit;
        EXPECT_EQ(layout.zip64End, zip64End) << c.what;
        // The archive is the central directory plus, when needed, 76 bytes of ZIP64 end record and
        // locator, then the 22-byte classic end record.
        EXPECT_EQ(layout.size, layout.centralStart + c.central + (zip64End ? 76 : 0) + 22)
            << c.what;
        // The records are exactly as long as the layout says.
        EXPECT_EQ(ZipLocalHeader(layout, 0).size(), c.localHeader) << c.what;
        // Folders have no descriptor, so the builder is not asked for one.
        if (!c.entry.folder) {
            EXPECT_EQ(ZipDescriptor(layout, 0, 0).size(), c.descriptor) << c.what;
        }
        EXPECT_EQ(ZipCentralHeader(layout, 0, 0).size(), c.central) << c.what;
        // The end records run from endStart to the end of the archive.
        EXPECT_EQ(ZipEndRecords(layout).size(), layout.size - layout.endStart) << c.what;
    }
}

TEST(ZipLayoutTest, OffsetsPastFourGiBGoIntoTheCentralZip64Extra) {
    const ZipLayout layout = LayOutZip({File("big", 4 * kGiB + 1), File("after", 3)});
    const ZipPlace& after = layout.places[1];
    // The big file's 53-byte header, its 4 GiB + 1 data bytes and its 24-byte descriptor come
    // first.
    EXPECT_EQ(after.localHeader, 53 + 4 * kGiB + 1 + 24);
    // The small file's own header is classic; its central one holds its offset.
    EXPECT_EQ(after.localHeaderLength, 35u);
    // The extra holds only the offset: 2 bytes of tag, 2 of length and 8 of offset, 12 in all.
    EXPECT_EQ(after.centralLength, 46u + 5 + 12);
    const std::string central = ZipCentralHeader(layout, 1, 0x12345678);
    EXPECT_EQ(Read(central, 0, 4), 0x02014b50u);
    EXPECT_EQ(Read(central, 6, 2), 45u);           // version needed: ZIP64
    EXPECT_EQ(Read(central, 16, 4), 0x12345678u);  // CRC
    EXPECT_EQ(Read(central, 20, 4), 3u);           // sizes fit
    EXPECT_EQ(Read(central, 24, 4), 3u);
    EXPECT_EQ(Read(central, 42, 4), 0xFFFFFFFFu);  // the offset does not
    EXPECT_EQ(Read(central, 46 + 5, 2), 1u);       // ZIP64 extra
    EXPECT_EQ(Read(central, 46 + 5 + 2, 2), 8u);   // the offset alone
    // The 0xFFFFFFFF placeholder at offset 42 sends readers to this 8-byte field.
    EXPECT_EQ(Read(central, 46 + 5 + 4, 8), after.localHeader);
    // The big one: both sizes in the extra, its offset (0) in place.
    const std::string big = ZipCentralHeader(layout, 0, 0);
    EXPECT_EQ(Read(big, 20, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Read(big, 24, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Read(big, 42, 4), 0u);
    // The big entry's name is 3 bytes, so its extra starts at 46 + 3. A length of 16 means the two
    // 8-byte sizes follow.
    EXPECT_EQ(Read(big, 46 + 3 + 2, 2), 16u);
    EXPECT_EQ(Read(big, 46 + 3 + 4, 8), 4 * kGiB + 1);
    EXPECT_EQ(Read(big, 46 + 3 + 12, 8), 4 * kGiB + 1);
    // The descriptor after the big file's data has 8-byte sizes.
    const std::string descriptor = ZipDescriptor(layout, 0, 0xCAFEF00D);
    ASSERT_EQ(descriptor.size(), 24u);
    EXPECT_EQ(Read(descriptor, 0, 4), 0x08074b50u);
    EXPECT_EQ(Read(descriptor, 4, 4), 0xCAFEF00Du);
    EXPECT_EQ(Read(descriptor, 8, 8), 4 * kGiB + 1);
    EXPECT_EQ(Read(descriptor, 16, 8), 4 * kGiB + 1);
    // Positions past 4 GiB find their pieces.
    using Kind = ZipPiece::Kind;
    // The big file's data starts at 53 and is 4 GiB + 1 bytes long, so its last byte is at 53 + 4
    // GiB. "after"'s header is 35 bytes, so + 34 is its last byte. The big central header is 69
    // bytes, so "after"'s central header starts at centralStart + 69.
    const struct {
        std::uint64_t position;
        Kind kind;
        std::size_t entry;
        std::uint64_t start;
    } pieces[] = {
        {53 + 4 * kGiB, Kind::FileData, 0, 53},  // the big file's last byte
        {53 + 4 * kGiB + 1, Kind::Descriptor, 0, 53 + 4 * kGiB + 1},
        {after.localHeader + 34, Kind::LocalHeader, 1, after.localHeader},
        {after.DataStart(), Kind::FileData, 1, after.DataStart()},
        {layout.centralStart + 69, Kind::CentralHeader, 1, layout.centralStart + 69},
        {layout.size - 1, Kind::End, 0, layout.endStart},
    };
    for (const auto& p : pieces) {
        const ZipPiece piece = ZipPieceAt(layout, p.position);
        EXPECT_EQ(piece.kind, p.kind) << p.position;
        EXPECT_EQ(piece.entry, p.entry) << p.position;
        EXPECT_EQ(piece.start, p.start) << p.position;
    }
    // The central directory starts past 4 GiB: the ZIP64 end records.
    ASSERT_TRUE(layout.zip64End);
    // The 56-byte ZIP64 end record stores its own size less 12, which is 44. It holds both entry
    // counts at 24 and 32, then the directory size and start. The 20-byte locator at 56 points
    // back to endStart on disk 1 of 1. The classic record at 76 keeps the count, which fits, but
    // puts 0xFFFFFFFF where the start would go.
    const std::string end = ZipEndRecords(layout);
    ASSERT_EQ(end.size(), 56u + 20 + 22);
    EXPECT_EQ(Read(end, 0, 4), 0x06064b50u);
    EXPECT_EQ(Read(end, 4, 8), 44u);
    EXPECT_EQ(Read(end, 24, 8), 2u);
    EXPECT_EQ(Read(end, 32, 8), 2u);
    EXPECT_EQ(Read(end, 40, 8), layout.centralSize);
    EXPECT_EQ(Read(end, 48, 8), layout.centralStart);
    EXPECT_EQ(Read(end, 56, 4), 0x07064b50u);
    EXPECT_EQ(Read(end, 64, 8), layout.endStart);
    EXPECT_EQ(Read(end, 72, 4), 1u);
    EXPECT_EQ(Read(end, 76, 4), 0x06054b50u);
    EXPECT_EQ(Read(end, 76 + 10, 2), 2u);  // the count still fits
    EXPECT_EQ(Read(end, 76 + 12, 4), layout.centralSize);
    EXPECT_EQ(Read(end, 76 + 16, 4), 0xFFFFFFFFu);  // the offset does not
}

// The 16-bit count fields reserve 0xFFFF for ZIP64, so 65534 is the largest count written plainly,
// and from 65535 on the classic record holds 0xFFFF with the real count in the ZIP64 record. The
// classic record is found as the last 22 bytes, whatever precedes it.
TEST(ZipLayoutTest, EntryCountNeedsZip64FromTheFieldsMaximum) {
    const struct {
        std::size_t count;
        bool zip64;
    } cases[] = {{65534, false}, {65535, true}, {65536, true}};
    for (const auto& c : cases) {
        std::vector<ZipEntry> entries(c.count, File("f", 0));
        const ZipLayout layout = LayOutZip(std::move(entries));
        EXPECT_EQ(layout.zip64End, c.zip64) << c.count;
        const std::string end = ZipEndRecords(layout);
        const std::size_t classic = end.size() - 22;
        EXPECT_EQ(Read(end, classic + 8, 2), c.zip64 ? 0xFFFFu : c.count) << c.count;
        EXPECT_EQ(Read(end, classic + 10, 2), c.zip64 ? 0xFFFFu : c.count) << c.count;
        if (c.zip64) {
            EXPECT_EQ(Read(end, 32, 8), c.count);
        }
        // Small offsets stay in the classic record even beside the ZIP64 one.
        EXPECT_EQ(Read(end, classic + 16, 4), layout.centralStart) << c.count;
    }
}

// Expected local header: version 20; flags 0x0808 (bit 11 for UTF-8 names, bit 3 for a following
// descriptor); method 0; the entry's DOS time and date copied as given; and 12 zero bytes where
// the CRC and sizes would be. The name length is counted in bytes.
TEST(ZipLayoutTest, LocalHeaderDefersCrcAndSizesToTheDescriptor) {
    ZipEntry entry = File("caf\xc3\xa9.txt", 7);
    entry.dosTime = 0x6C21;
    entry.dosDate = 0x5A8F;
    const ZipLayout layout = LayOutZip({entry, Folder("sub/")});
    const std::string file = ZipLocalHeader(layout, 0);
    EXPECT_EQ(Read(file, 0, 4), 0x04034b50u);
    EXPECT_EQ(Read(file, 4, 2), 20u);
    EXPECT_EQ(Read(file, 6, 2), 0x0808u);  // UTF-8 names, data descriptor
    EXPECT_EQ(Read(file, 8, 2), 0u);       // stored
    EXPECT_EQ(Read(file, 10, 2), 0x6C21u);
    EXPECT_EQ(Read(file, 12, 2), 0x5A8Fu);
    EXPECT_EQ(Read(file, 14, 12), 0u);  // CRC and sizes come later
    EXPECT_EQ(Read(file, 26, 2), entry.name.size());
    EXPECT_EQ(file.substr(30), entry.name);
    const std::string folder = ZipLocalHeader(layout, 1);
    EXPECT_EQ(Read(folder, 6, 2), 0x0800u);  // nothing follows a folder's header
    const std::string central = ZipCentralHeader(layout, 1, 0);
    // Central headers say they were made on Unix: 3 in the high byte of version made-by. The
    // folder's external attributes are therefore mode 040755 in the high 16 bits plus the DOS
    // directory bit 0x10.
    EXPECT_EQ(Read(central, 4, 2) >> 8, 3u);  // made on Unix: a mode
    EXPECT_EQ(Read(central, 38, 4), (040755u << 16) | 0x10);
    EXPECT_EQ(Read(central, 42, 4), layout.places[1].localHeader);
}

// The pieces cover the archive without gaps, in the order the records lie.
TEST(ZipLayoutTest, PiecesTileTheArchive) {
    // Headers are 30 plus the name ("a" 31, "d/" 32, "d/e" 33) and central headers 46 plus the
    // name. The folder gets no data or descriptor piece, and the empty file gets a descriptor but
    // no data piece.
    const ZipLayout layout = LayOutZip({File("a", 3), Folder("d/"), File("d/e", 0), File("z", 1)});
    using Kind = ZipPiece::Kind;
    const struct {
        Kind kind;
        std::size_t entry;
        std::uint64_t length;
    } expected[] = {
        {Kind::LocalHeader, 0, 31},   {Kind::FileData, 0, 3},       {Kind::Descriptor, 0, 16},
        {Kind::LocalHeader, 1, 32},   {Kind::LocalHeader, 2, 33},   {Kind::Descriptor, 2, 16},
        {Kind::LocalHeader, 3, 31},   {Kind::FileData, 3, 1},       {Kind::Descriptor, 3, 16},
        {Kind::CentralHeader, 0, 47}, {Kind::CentralHeader, 1, 48}, {Kind::CentralHeader, 2, 49},
        {Kind::CentralHeader, 3, 47}, {Kind::End, 0, 22},
    };
    // Pieces are laid end to end from 0, so each expected piece must start where the previous one
    // ended, and the total must equal the archive size.
    std::uint64_t position = 0;
    for (const auto& e : expected) {
        // Asked at its first byte, at its last, and in between, the same piece.
        for (const std::uint64_t at :
             {position, position + e.length / 2, position + e.length - 1}) {
            const ZipPiece piece = ZipPieceAt(layout, at);
            EXPECT_EQ(piece.kind, e.kind) << at;
            // The End piece belongs to no entry, so its entry is not checked.
            if (e.kind != Kind::End) {
                EXPECT_EQ(piece.entry, e.entry) << at;
            }
            EXPECT_EQ(piece.start, position) << at;
            EXPECT_EQ(piece.length, e.length) << at;
        }
        position += e.length;
    }
    EXPECT_EQ(position, layout.size);
}

// A range that starts at the archive's beginning passes every entry's data on its way, so no CRC
// is needed in advance. A range holding a's descriptor or central header without the start of a's
// data needs a's CRC. "c" is empty, so its CRC is never listed, even for the whole central
// directory.
TEST(ZipLayoutTest, CrcsNeededAreThoseWrittenWithoutTheirDataFromItsStart) {
    // a: 10 bytes, b: 10 bytes, c: empty.
    const ZipLayout layout = LayOutZip({File("a", 10), File("b", 10), File("c", 0)});
    const ZipPlace& a = layout.places[0];
    const ZipPlace& b = layout.places[1];
    const struct {
        const char* what;
        std::uint64_t first, end;
        std::vector<std::size_t> needed;
    } cases[] = {
        {"the whole archive", 0, layout.size, {}},
        {"from a's second data byte", a.DataStart() + 1, layout.size, {0}},
        {"from b's header: a's CRC in the central directory", b.localHeader, layout.size, {0}},
        {"inside a's data, no record of it", a.DataStart() + 1, a.DataStart() + 5, {}},
        {"a's descriptor alone", a.DataStart() + 10, a.DataStart() + 11, {0}},
        {"the central directory alone", layout.centralStart, layout.size, {0, 1}},
        {"the end records alone", layout.endStart, layout.size, {}},
        {"b's central header alone", b.central, b.central + 1, {1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZipCrcsNeeded(layout, c.first, c.end), c.needed) << c.what;
    }
}

// The time is packed as hour << 11 | minute << 5 | seconds / 2, so 2 s gives 1 and 59 s gives 29.
// The date is (year - 1980) << 9 | month << 5 | day, so 2025 gives 45. Years before 1980 fall back
// to 1 January 1980 at midnight.
TEST(ZipLayoutTest, DosDateTime) {
    const struct {
        int y, mo, d, h, mi, s;
        std::uint16_t time, date;
    } cases[] = {
        {2025, 4, 15, 13, 33, 2, (13 << 11) | (33 << 5) | 1, (45 << 9) | (4 << 5) | 15},
        {1980, 1, 1, 0, 0, 0, 0, (1 << 5) | 1},
        {1970, 6, 1, 12, 0, 0, 0, (1 << 5) | 1},  // before the format's epoch
        {2024, 12, 31, 23, 59, 59, (23 << 11) | (59 << 5) | 29, (44 << 9) | (12 << 5) | 31},
    };
    for (const auto& c : cases) {
        const DosDateTime dos = ToDosDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(dos.time, c.time) << c.y;
        EXPECT_EQ(dos.date, c.date) << c.y;
    }
}

// The same entries give the same quoted tag. A change of name, size, modification time or inode,
// or an added entry, gives a different one.
TEST(ZipLayoutTest, EntityTagFollowsEveryEntrysState) {
    ZipEntry base = File("a", 10);
    base.inode = 7;
    base.device = 1;
    base.modifiedNs = 1000;
    const std::string tag = ZipEntityTag(LayOutZip({base}));
    EXPECT_EQ(tag, ZipEntityTag(LayOutZip({base})));
    EXPECT_TRUE(tag.starts_with('"') && tag.ends_with('"'));
    ZipEntry renamed = base, resized = base, touched = base, replaced = base;
    renamed.name = "b";
    resized.size = 11;
    touched.modifiedNs = 1001;
    replaced.inode = 8;
    for (const ZipEntry& changed : {renamed, resized, touched, replaced}) {
        // Labels each changed entry by its name, which differs only for the renamed one.
        EXPECT_NE(ZipEntityTag(LayOutZip({changed})), tag) << changed.name;
    }
    EXPECT_NE(ZipEntityTag(LayOutZip({base, Folder("d/")})), tag);
}

}  // namespace
}  // namespace tarnbrook
