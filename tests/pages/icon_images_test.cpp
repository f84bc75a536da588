#include "pages/icons/icon_images.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "pages/icons/gif_encoder.h"

namespace tarnbrook {
namespace {

// ---- A small GIF reader of its own, so the encoder is not checked by itself ----

struct DecodedGif {
    int screenWidth = 0;
    int screenHeight = 0;
    IndexedImage image;  // palette: the whole global colour table
    int maxCodeWidth = 0;
    int clearCodes = 0;  // including the one that starts the data
    int subBlocks = 0;
};

class BitReader {
  public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::optional<int> Read(int width) {
        if (position_ + static_cast<std::size_t>(width) > bytes_.size() * 8) return std::nullopt;
        int value = 0;
        for (int i = 0; i < width; ++i, ++position_) {
            value |= (bytes_[position_ / 8] >> (position_ % 8) & 1) << i;
        }
        return value;
    }
    std::size_t BytesTouched() const { return (position_ + 7) / 8; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// Decodes GIF LZW data into exactly `count` indices; nothing on any fault,
// including bytes left over after the end code.
std::optional<std::vector<std::uint8_t>> LzwDecode(std::span<const std::uint8_t> data,
                                                   int minCodeSize, std::size_t count,
                                                   DecodedGif& stats) {
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    std::vector<std::vector<std::uint8_t>> table;
    int width = 0;
    auto reset = [&] {
        table.clear();
        for (int i = 0; i < clearCode; ++i) table.push_back({static_cast<std::uint8_t>(i)});
        table.push_back({});  // clear
        table.push_back({});  // end
        width = minCodeSize + 1;
    };
    reset();
    BitReader reader(data);
    std::vector<std::uint8_t> out;
    int previous = -1;
    bool ended = false;
    while (!ended) {
        const auto code = reader.Read(width);
        if (!code) return std::nullopt;
        stats.maxCodeWidth = std::max(stats.maxCodeWidth, width);
        if (*code == clearCode) {
            ++stats.clearCodes;
            reset();
            previous = -1;
            continue;
        }
        if (*code == endCode) {
            ended = true;
            continue;
        }
        if (stats.clearCodes == 0) return std::nullopt;  // data must open with a clear code
        std::vector<std::uint8_t> entry;
        const int next = static_cast<int>(table.size());
        if (previous < 0) {
            if (*code >= clearCode) return std::nullopt;
            entry = table[*code];
        } else {
            if (*code < next) {
                entry = table[*code];
            } else if (*code == next && next < 4096) {
                entry = table[previous];
                entry.push_back(table[previous][0]);
            } else {
                return std::nullopt;
            }
            if (next < 4096) {
                std::vector<std::uint8_t> added = table[previous];
                added.push_back(entry[0]);
                table.push_back(std::move(added));
                if (static_cast<int>(table.size()) == (1 << width) && width < 12) ++width;
            }
        }
        out.insert(out.end(), entry.begin(), entry.end());
        previous = *code;
    }
    if (out.size() != count || reader.BytesTouched() != data.size()) return std::nullopt;
    return out;
}

int Word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8;
}

// Reads a single-image GIF89a with a global colour table; nothing when any
// part of the layout is wrong.
std::optional<DecodedGif> DecodeGif(std::span<const std::uint8_t> bytes) {
    DecodedGif gif;
    if (bytes.size() < 13 || std::string(bytes.begin(), bytes.begin() + 6) != "GIF89a") {
        return std::nullopt;
    }
    gif.screenWidth = Word(bytes, 6);
    gif.screenHeight = Word(bytes, 8);
    const std::uint8_t screenFlags = bytes[10];
    if (!(screenFlags & 0x80)) return std::nullopt;
    const std::size_t tableSize = std::size_t{2} << (screenFlags & 0x07);
    std::size_t at = 13;
    if (bytes.size() < at + 3 * tableSize) return std::nullopt;
    for (std::size_t i = 0; i < tableSize; ++i, at += 3) {
        gif.image.palette.push_back(Rgb{bytes[at], bytes[at + 1], bytes[at + 2]});
    }

    bool haveImage = false;
    while (at < bytes.size()) {
        const std::uint8_t introducer = bytes[at++];
        if (introducer == 0x3B) {
            if (at != bytes.size() || !haveImage) return std::nullopt;
            return gif;
        }
        if (introducer == 0x21) {
            if (at + 1 > bytes.size()) return std::nullopt;
            const std::uint8_t label = bytes[at++];
            if (label == 0xF9) {
                if (at + 6 > bytes.size() || bytes[at] != 4 || bytes[at + 5] != 0) {
                    return std::nullopt;
                }
                if (bytes[at + 1] & 0x01) gif.image.transparent = bytes[at + 4];
                at += 6;
                continue;
            }
            while (at < bytes.size() && bytes[at] != 0) at += 1 + bytes[at];
            ++at;
            continue;
        }
        if (introducer != 0x2C || haveImage || at + 10 > bytes.size()) return std::nullopt;
        if (Word(bytes, at) != 0 || Word(bytes, at + 2) != 0) return std::nullopt;
        gif.image.width = Word(bytes, at + 4);
        gif.image.height = Word(bytes, at + 6);
        if (bytes[at + 8] != 0) return std::nullopt;  // no local table, not interlaced
        const int minCodeSize = bytes[at + 9];
        at += 10;
        std::vector<std::uint8_t> data;
        while (true) {
            if (at >= bytes.size()) return std::nullopt;
            const std::size_t length = bytes[at++];
            if (length == 0) break;
            if (at + length > bytes.size()) return std::nullopt;
            data.insert(data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
            at += length;
            ++gif.subBlocks;
        }
        const auto pixels = LzwDecode(
            data, minCodeSize,
            static_cast<std::size_t>(gif.image.width) * static_cast<std::size_t>(gif.image.height),
            gif);
        if (!pixels) return std::nullopt;
        gif.image.pixels = *pixels;
        haveImage = true;
    }
    return std::nullopt;  // no trailer
}

std::optional<std::string> ReadPicture(int n) {
    std::ifstream in(std::string(TARNBROOK_ICON_PICTURES_DIR) + "/icon" + std::to_string(n) +
                     ".xpm");
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Deterministic pixels: runs of 1..maxRun pixels of one of `colours` values.
std::vector<std::uint8_t> RunsOfColours(std::size_t count, int colours, int maxRun) {
    std::vector<std::uint8_t> pixels;
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    while (pixels.size() < count) {
        const auto colour = static_cast<std::uint8_t>(next() % static_cast<unsigned>(colours));
        const auto run = 1 + next() % static_cast<unsigned>(maxRun);
        pixels.insert(pixels.end(), std::min<std::size_t>(run, count - pixels.size()), colour);
    }
    return pixels;
}

std::vector<Rgb> Palette(int colours) {
    std::vector<Rgb> palette;
    for (int i = 0; i < colours; ++i) {
        palette.push_back(Rgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                              static_cast<std::uint8_t>(i * 7)});
    }
    return palette;
}

// ---- The built-in icons ----

TEST(IconImages, EveryIconIsASmall16x16GifWithATransparentColour) {
    for (int n = 1; n <= 23; ++n) {
        SCOPED_TRACE("icon " + std::to_string(n));
        const auto bytes = IconImage(n);
        ASSERT_FALSE(bytes.empty());
        EXPECT_LE(bytes.size(), 1024u);
        const auto gif = DecodeGif(bytes);
        ASSERT_TRUE(gif.has_value());
        EXPECT_EQ(gif->screenWidth, 16);
        EXPECT_EQ(gif->screenHeight, 16);
        EXPECT_EQ(gif->image.width, 16);
        EXPECT_EQ(gif->image.height, 16);
        EXPECT_TRUE(gif->image.transparent.has_value());
    }
}

TEST(IconImages, PixelsAreThoseOfTheirPictures) {
    // What each icon shows: 0xRRGGBB per pixel, -1 where it is clear.
    std::set<std::vector<long>> looks;
    for (int n = 1; n <= 23; ++n) {
        SCOPED_TRACE("icon " + std::to_string(n));
        const auto text = ReadPicture(n);
        ASSERT_TRUE(text.has_value());
        const auto picture = ParseXpm(*text);
        ASSERT_TRUE(picture.has_value());
        const auto gif = DecodeGif(IconImage(n));
        ASSERT_TRUE(gif.has_value());
        ASSERT_EQ(gif->image.pixels.size(), picture->pixels.size());

        std::size_t seeThrough = 0;
        std::vector<long> look;
        for (std::size_t i = 0; i < picture->pixels.size(); ++i) {
            const std::uint8_t want = picture->pixels[i];
            const std::uint8_t got = gif->image.pixels[i];
            const bool wantClear = want == picture->transparent;
            ASSERT_EQ(got == gif->image.transparent, wantClear) << "pixel " << i;
            if (wantClear) {
                ++seeThrough;
                look.push_back(-1);
            } else {
                ASSERT_EQ(gif->image.palette[got], picture->palette[want]) << "pixel " << i;
                const Rgb rgb = picture->palette[want];
                look.push_back(rgb.red << 16 | rgb.green << 8 | rgb.blue);
            }
        }
        // A background to see through, and a picture on it.
        EXPECT_GT(seeThrough, 0u);
        EXPECT_LT(seeThrough, picture->pixels.size() / 2 + picture->pixels.size() / 4);
        looks.insert(look);
    }
    EXPECT_EQ(looks.size(), 23u) << "two icons show the same picture";
}

TEST(IconImages, NumbersOutsideOneToTwentyThreeHaveNoImage) {
    for (int n : {-1, 0, 24, 101}) EXPECT_TRUE(IconImage(n).empty()) << n;
}

// ---- The encoder on its own ----

TEST(GifEncoder, RoundTripsThroughAnIndependentDecoder) {
    struct Case {
        const char* name;
        IndexedImage image;
        bool fillsTable;  // enough codes for 12-bit codes and a fresh table
    };
    const std::vector<Case> cases = {
        {"one pixel, one colour", {1, 1, Palette(1), std::nullopt, {0}}, false},
        {"one see-through colour",
         {7, 5, Palette(1), std::uint8_t{0}, std::vector<std::uint8_t>(35, 0)},
         false},
        {"three colours padded to a table of four",
         {4, 3, Palette(3), std::uint8_t{2}, {0, 1, 2, 2, 2, 1, 0, 0, 1, 1, 2, 0}},
         false},
        {"sixteen colours in long runs",
         {256, 256, Palette(16), std::uint8_t{5}, RunsOfColours(256 * 256, 16, 24)},
         true},
        {"all 256 colours",
         {300, 7, Palette(256), std::uint8_t{255}, RunsOfColours(2100, 256, 1)},
         false},
        {"a wide single row",
         {1000, 1, Palette(2), std::nullopt, RunsOfColours(1000, 2, 3)},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = EncodeGif(c.image);
        const auto gif = DecodeGif(bytes);
        ASSERT_TRUE(gif.has_value());
        EXPECT_EQ(gif->screenWidth, c.image.width);
        EXPECT_EQ(gif->screenHeight, c.image.height);
        EXPECT_EQ(gif->image.width, c.image.width);
        EXPECT_EQ(gif->image.height, c.image.height);
        EXPECT_EQ(gif->image.transparent, c.image.transparent);
        EXPECT_EQ(gif->image.pixels, c.image.pixels);
        const std::size_t table = gif->image.palette.size();
        EXPECT_GE(table, c.image.palette.size());
        EXPECT_LT(table, std::max<std::size_t>(4, 2 * c.image.palette.size()));
        EXPECT_TRUE(
            std::equal(c.image.palette.begin(), c.image.palette.end(), gif->image.palette.begin()));
        if (c.fillsTable) {
            EXPECT_EQ(gif->maxCodeWidth, 12);
            EXPECT_GT(gif->clearCodes, 1);
        } else {
            EXPECT_EQ(gif->clearCodes, 1);
        }
    }
}

TEST(GifEncoder, LongDataIsSplitIntoFullSubBlocks) {
    const IndexedImage image{64, 64, Palette(16), std::nullopt, RunsOfColours(64 * 64, 16, 2)};
    const auto gif = DecodeGif(EncodeGif(image));
    ASSERT_TRUE(gif.has_value());
    EXPECT_GT(gif->subBlocks, 2);
    EXPECT_EQ(gif->image.pixels, image.pixels);
}

TEST(GifEncoder, RefusesInconsistentPictures) {
    const IndexedImage good{2, 2, Palette(2), std::uint8_t{1}, {0, 1, 1, 0}};
    ASSERT_FALSE(EncodeGif(good).empty());
    std::vector<IndexedImage> bad(6, good);
    bad[0].pixels[3] = 2;           // index past the palette
    bad[1].pixels.pop_back();       // too few pixels
    bad[2].palette.clear();         // no colours
    bad[3].transparent = 2;         // see-through entry past the palette
    bad[4].palette = Palette(257);  // more than a GIF table holds
    bad[5].width = 0;               // no picture
    bad[5].pixels.clear();
    for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_TRUE(EncodeGif(bad[i]).empty()) << i;
}

// ---- XPM reading ----

TEST(XpmReader, ReadsPicturesWithCommentsHotSpotsAndSeeThroughColour) {
    const auto image = ParseXpm(
        "/* XPM */\n"
        "static const char *p[] = {\n"
        "/* columns rows colours chars-per-pixel */\n"
        "\"3 2 3 1 0 0\",\n"
        "\"  c None\",\n"
        "\". s edge c #1a2B3c\",\n"
        "\"\\\" c #FF0000\",\n"
        "// the pixels\n"
        "\" .\\\"\",\n"
        "\"\\\"\\\" \"\n"
        "};\n");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->palette, (std::vector<Rgb>{{255, 255, 255}, {0x1A, 0x2B, 0x3C}, {255, 0, 0}}));
    EXPECT_EQ(image->transparent, std::optional<std::uint8_t>(0));
    EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{0, 1, 2, 2, 2, 0}));
}

TEST(XpmReader, RefusesWhatItCannotRead) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no strings", "static char *p[] = {};"},
        {"two chars per pixel", R"("1 1 1 2", "ab c #000000", "ab")"},
        {"header short of numbers", R"("1 1 1", ". c #000000", ".")"},
        {"zero width", R"("0 1 1 1", ". c #000000", "")"},
        {"colour by name", R"("1 1 1 1", ". c red", ".")"},
        {"short hex colour", R"("1 1 1 1", ". c #FFF", ".")"},
        {"no c colour", R"("1 1 1 1", ". m #000000", ".")"},
        {"unknown context", R"("1 1 1 1", ". x #000000", ".")"},
        {"same key twice", R"("1 1 2 1", ". c #000000", ". c #FFFFFF", ".")"},
        {"two see-through colours", R"("1 1 2 1", ". c None", "x c none", ".")"},
        {"pixel with no colour", R"("2 1 1 1", ". c #000000", ".x")"},
        {"row too short", R"("2 1 1 1", ". c #000000", ".")"},
        {"row too long", R"("2 1 1 1", ". c #000000", "...")"},
        {"rows missing", R"("1 2 1 1", ". c #000000", ".")"},
        {"unterminated string", "\"1 1 1 1\", \". c #000000\", \"."},
        {"unterminated comment", R"("1 1 1 1", ". c #000000", ".", /* ")"},
    };
    for (const auto& [name, text] : cases) EXPECT_FALSE(ParseXpm(text).has_value()) << name;
}

}  // namespace
}  // namespace tarnbrook
