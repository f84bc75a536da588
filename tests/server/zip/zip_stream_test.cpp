/*
 * Tests ZipStream, which produces any byte range [first, end) of the archive that LayOutZip lays
 * out from a scan, reading file data from disk as it goes. The stream shares the layout and takes
 * a list of CRCs indexed like the entries. It also shares a ZipCrcCache that whole sends fill.
 * Next hands out pieces of at most the requested size. The fixture compares parts against a whole
 * send, and expects Next to stop with nothing when a needed CRC is unknown or a file no longer
 * matches the layout.
 */
#include "server/zip/zip_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <string>

#include "server/zip/zip_scan.h"
#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

std::uint32_t Crc(const std::string& bytes) {
    return static_cast<std::uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Reads a little-endian number of width bytes at offset at, the way zip fields are stored,
// starting from the last byte: bytes 78 56 34 12 give 0x12345678. Because at() throws past the
// end, a short archive fails the test.
std::uint64_t Read(const std::string& bytes, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return v;
}

// A share of a few files, one larger than a chunk, laid out as an archive.
class ZipStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Three times 100000 plus 17 bytes, with a pattern that varies along the file, so bytes
        // sent from a wrong offset show up as a mismatch.
        big_.resize(3 * 100000 + 17);
        for (std::size_t i = 0; i < big_.size(); ++i) big_[i] = static_cast<char>(i * 7 + i / 251);
        temp_.Write("share/a.txt", "alpha");
        temp_.Write("share/big.bin", big_);
        temp_.MakeFolder("share/empty");
        temp_.Write("share/sub/zero", "");
        Scan();
    }
    void Scan() {
        auto entries = ScanZipTree(temp_.PathOf("share/"), ZipScanRules{});
        ASSERT_TRUE(entries);
        layout_ = std::make_shared<const ZipLayout>(LayOutZip(std::move(*entries)));
    }
    // A missing name records a failure and falls back to entry 0, so the test carries on.
    std::size_t Index(const std::string& name) const {
        for (std::size_t k = 0; k < layout_->entries.size(); ++k)
            if (layout_->entries[k].name == name) return k;
        ADD_FAILURE() << name;
        return 0;
    }
    // Bytes [first, end) in pieces of at most chunk; nothing when the stream stopped.
    std::optional<std::string> Stream(std::uint64_t first, std::uint64_t end, std::size_t chunk,
                                      std::vector<std::optional<std::uint32_t>> crcs = {}) {
        ZipStream stream(layout_, std::move(crcs), first, end, cache_);
        std::string all;
        // Each call asks for no more than what is left of the range. A nullopt from Next means the
        // stream stopped. An empty piece also counts as a stop, so a stalled stream ends the loop
        // instead of spinning.
        while (all.size() < end - first) {
            auto part = stream.Next(std::min<std::uint64_t>(chunk, end - first - all.size()));
            if (!part) return std::nullopt;
            EXPECT_FALSE(part->empty());
            EXPECT_LE(part->size(), chunk);
            if (part->empty()) return std::nullopt;
            all += *part;
        }
        return all;
    }

    testing::TempFolder temp_;
    std::string big_;
    std::shared_ptr<const ZipLayout> layout_;
    // One cache per test, shared by every stream built in it, so CRCs learned during a whole send
    // serve the later parts.
    std::shared_ptr<ZipCrcCache> cache_ = std::make_shared<ZipCrcCache>();
};

TEST_F(ZipStreamTest, WholeArchiveCarriesEachFileAndItsCrc) {
    const auto whole = Stream(0, layout_->size, 1 << 20);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->size(), layout_->size);
    const struct {
        const char* name;
        std::string content;
    } files[] = {{"a.txt", "alpha"}, {"big.bin", big_}, {"sub/zero", ""}};
    for (const auto& f : files) {
        const std::size_t k = Index(f.name);
        const ZipPlace& place = layout_->places[k];
        // The file's bytes start at DataStart(). The descriptor right after them has four bytes
        // before its CRC. Offset 16 of the central header is where the zip format keeps the
        // CRC-32.
        EXPECT_EQ(whole->substr(place.DataStart(), f.content.size()), f.content) << f.name;
        // The descriptor and the central header carry the CRC of those bytes.
        EXPECT_EQ(Read(*whole, place.DataStart() + f.content.size() + 4, 4), Crc(f.content));
        EXPECT_EQ(Read(*whole, place.central + 16, 4), Crc(f.content)) << f.name;
    }
    EXPECT_EQ(whole->substr(layout_->endStart), ZipEndRecords(*layout_));
    // Files sent whole leave their CRCs behind for a later resume.
    EXPECT_EQ(cache_->Find(CrcKeyOf(layout_->entries[Index("big.bin")])), Crc(big_));
}

TEST_F(ZipStreamTest, AnyPartIsTheSameBytesAsTheWhole) {
    const auto whole = Stream(0, layout_->size, 1 << 20);
    ASSERT_TRUE(whole);
    const ZipPlace& big = layout_->places[Index("big.bin")];
    const struct {
        const char* what;
        std::uint64_t first, end;
        std::size_t chunk;
    } cases[] = {
        {"small chunks across every record", 0, layout_->size, 7},
        {"one byte a time over a header", 0, 64, 1},
        {"from inside a file", big.DataStart() + 1000, layout_->size, 65536},
        {"the central directory alone", layout_->centralStart, layout_->size, 100},
        {"a middle part", big.DataStart() - 3, big.DataStart() + 5, 4},
    };
    for (const auto& c : cases) {
        // Whatever a part must write without computing, it is given.
        std::vector<std::optional<std::uint32_t>> crcs(layout_->entries.size());
        // Only the entries that ZipCrcsNeeded names for this range get a CRC from the cache; a
        // part that needed any other CRC would stop and fail the case.
        for (std::size_t k : ZipCrcsNeeded(*layout_, c.first, c.end))
            crcs[k] = cache_->Find(CrcKeyOf(layout_->entries[k]));
        const auto part = Stream(c.first, c.end, c.chunk, crcs);
        ASSERT_TRUE(part) << c.what;
        EXPECT_EQ(*part, whole->substr(c.first, c.end - c.first)) << c.what;
    }
}

TEST_F(ZipStreamTest, AMissingCrcStopsThePartRatherThanGuess) {
    const ZipPlace& big = layout_->places[Index("big.bin")];
    // No CRCs are given and the start lies one byte into big.bin's data, so the stream lacks that
    // file's CRC and must return nothing.
    EXPECT_FALSE(Stream(big.DataStart() + 1, layout_->size, 1 << 20));
}

TEST_F(ZipStreamTest, AFileChangedAfterTheLayoutStopsTheArchive) {
    const struct {
        const char* what;
        void (*change)(const testing::TempFolder&);
    } cases[] = {
        {"grown",
         [](const testing::TempFolder& t) {
             std::ofstream(t.PathOf("share/a.txt"), std::ios::app) << "!";
         }},
        {"removed",
         [](const testing::TempFolder& t) { ::unlink(t.PathOf("share/a.txt").c_str()); }},
        {"replaced, same size",
         [](const testing::TempFolder& t) {
             t.Write("share/a.new", "ALPHA");
             ::rename(t.PathOf("share/a.new").c_str(), t.PathOf("share/a.txt").c_str());
         }},
        {"rewritten in place, same size, later time",
         [](const testing::TempFolder& t) {
             t.Write("share/a.txt", "ALPHA");
             const struct timespec times[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
             ::utimensat(AT_FDCWD, t.PathOf("share/a.txt").c_str(), times, 0);
         }},
    };
    // Each case first restores a.txt and lays out again, so it starts from a layout that matches
    // the disk. The cases then change, in turn, the size, the file's presence, the file behind the
    // name, and only the modification time.
    for (const auto& c : cases) {
        temp_.Write("share/a.txt", "alpha");
        Scan();
        c.change(temp_);
        EXPECT_FALSE(Stream(0, layout_->size, 1 << 20)) << c.what;
    }
}

TEST_F(ZipStreamTest, AFileChangedWhileItIsSentStopsBeforeItsDescriptor) {
    const ZipPlace& big = layout_->places[Index("big.bin")];
    ZipStream stream(layout_, {}, 0, layout_->size, cache_);
    // Up to the middle of big.bin, then it grows.
    auto first = stream.Next(static_cast<std::size_t>(big.DataStart() + 100));
    ASSERT_TRUE(first);
    std::ofstream(temp_.PathOf("share/big.bin"), std::ios::app) << "more";
    std::string rest;
    while (auto part = stream.Next(1 << 20)) {
        if (part->empty()) break;
        rest += *part;
    }
    // The sum must stay at or below DataStart + 300017, the end of big.bin's data as laid out, so
    // no byte of its descriptor or anything after it was sent once the file grew.
    EXPECT_LT(first->size() + rest.size(), big.DataStart() + big_.size() + 1);
}

}  // namespace
}  // namespace tarnbrook
