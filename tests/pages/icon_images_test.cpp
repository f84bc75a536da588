/*
 * Checks that the 23 built-in icons served by IconImage match the committed files. Each test reads
 * GIF and XPM files from TARNBROOK_ICON_PICTURES_DIR. ReadXpm turns an XPM's string literals into
 * a Picture, a row-major list of 0xRRGGBB values with kClear for see-through pixels. DecodeGif
 * checks the served GIF's layout, collects the image's data sub-blocks and passes them to
 * LzwDecode, which reads codes through BitReader. The tests then compare the decoded pixels, with
 * the transparent index resolved, against the XPM look, and compare the served bytes against the
 * committed GIF byte for byte.
 */
#include "pages/icons/icon_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tarnbrook {
namespace {

// What a picture shows: 0xRRGGBB per pixel from the top left, kClear where it
// is see-through.
constexpr long kClear = -1;
using Look = std::vector<long>;

// A parsed XPM: look holds width*height colours, row by row from the top, as ReadXpm pushes them.
struct Picture {
    int width = 0;
    int height = 0;
    Look look;
};

// Opened in binary mode so the bytes compare unchanged against the served GIF. Returns nullopt
// when the file cannot be opened, and the callers assert on that.
std::optional<std::string> ReadFile(const std::string& name) {
    std::ifstream in(std::string(TARNBROOK_ICON_PICTURES_DIR) + "/" + name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// For example, Name(5, "gif") gives "icon5.gif", the committed file for IconImage(5).
std::string Name(int n, std::string_view extension) {
    return "icon" + std::to_string(n) + "." + std::string(extension);
}

// For example, 0x00FF00 gives "#00FF00". Eight chars hold '#', six hex digits and the terminator,
// which covers every value up to 0xFFFFFF.
std::string Describe(long colour) {
    if (colour == kClear) return "clear";
    char text[8];
    std::snprintf(text, sizeof text, "#%06lX", colour);
    return text;
}

// ---- The editable pictures: XPM with one character per pixel ----

// The C string literals of the text, comments skipped.
std::vector<std::string> StringLiterals(std::string_view text) {
    std::vector<std::string> literals;
    for (std::size_t i = 0; i < text.size();) {
        // An unclosed comment swallows the rest of the text, so no literals after it are returned.
        if (text.substr(i, 2) == "/*") {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
        } else if (text[i] == '"') {
            std::string literal;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // Escapes are not translated: the backslash is dropped and the next character is
                // kept as it is, so \" keeps a quote inside the literal.
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                literal += text[i];
            }
            // Steps over the closing quote. An unterminated literal runs to the end of the text
            // and is still kept.
            ++i;
            literals.push_back(std::move(literal));
        } else {
            ++i;
        }
    }
    return literals;
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    // Splits on any whitespace, so runs of spaces or tabs give no empty words.
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// "#RRGGBB" as 0xRRGGBB, "None" as kClear; nothing for other colours.
std::optional<long> XpmColour(const std::string& value) {
    if (value == "None" || value == "none") return kClear;
    long rgb = 0;
    // Only the seven-character "#RRGGBB" form is accepted. Names and short forms such as "#FFF"
    // give nothing.
    if (value.size() != 7 || value[0] != '#') return std::nullopt;
    const auto [end, error] = std::from_chars(value.data() + 1, value.data() + 7, rgb, 16);
    // The end check rejects a value that stops parsing early, such as "#12G456", whose parse ends
    // at 'G'.
    if (error != std::errc{} || end != value.data() + 7) return std::nullopt;
    return rgb;
}

// The first literal is the header "width height colours charsPerPixel". The next `colours`
// literals each define one key, and the final `height` literals are the rows.
std::optional<Picture> ReadXpm(std::string_view text) {
    const std::vector<std::string> literals = StringLiterals(text);
    if (literals.empty()) return std::nullopt;
    const std::vector<std::string> header = Words(literals[0]);
    // Only one character per pixel is read, so the header's fourth word must be exactly "1".
    if (header.size() < 4 || header[3] != "1") return std::nullopt;
    Picture picture;
    picture.width = std::stoi(header[0]);
    picture.height = std::stoi(header[1]);
    const int colours = std::stoi(header[2]);
    // The literal count must match exactly. A 16x16 picture with 3 colours needs 1 + 3 + 16 = 20
    // literals, so any extra or missing string fails the read.
    if (literals.size() != static_cast<std::size_t>(1 + colours + picture.height)) {
        return std::nullopt;
    }
    // Indexed by the key byte. Every slot starts empty, so a pixel whose key has no colour line
    // makes the read fail.
    std::array<std::optional<long>, 256> colourOf;
    for (int i = 1; i <= colours; ++i) {
        const std::string& line = literals[static_cast<std::size_t>(i)];
        if (line.empty()) return std::nullopt;
        // A colour line such as ". c None" has its key in the first character. The rest is split
        // into words, and the word after "c" is the colour, so '.' maps to kClear.
        const std::vector<std::string> words = Words(line.substr(1));
        const auto c = std::find(words.begin(), words.end(), "c");
        if (c == words.end() || c + 1 == words.end()) return std::nullopt;
        // A later line with the same key replaces the earlier colour.
        colourOf[static_cast<unsigned char>(line[0])] = XpmColour(*(c + 1));
        if (!colourOf[static_cast<unsigned char>(line[0])]) return std::nullopt;
    }
    for (int row = 0; row < picture.height; ++row) {
        const std::string& line = literals[static_cast<std::size_t>(1 + colours + row)];
        // Each row must be exactly `width` characters long. Otherwise the row's pixels would shift
        // out of line with the GIF's.
        if (line.size() != static_cast<std::size_t>(picture.width)) return std::nullopt;
        for (char key : line) {
            const std::optional<long> colour = colourOf[static_cast<unsigned char>(key)];
            if (!colour) return std::nullopt;
            picture.look.push_back(*colour);
        }
    }
    return picture;
}

// ---- A GIF reader of its own, strict about the layout ----

struct DecodedGif {
    // screenWidth and screenHeight come from the logical screen descriptor, and width and height
    // from the image descriptor.
    int screenWidth = 0;
    int screenHeight = 0;
    int width = 0;
    int height = 0;
    std::vector<long> palette;  // the whole global colour table, 0xRRGGBB
    // Set from a graphic control extension whose transparency flag is on. It stays empty
    // otherwise.
    std::optional<std::uint8_t> transparent;
    std::vector<std::uint8_t> pixels;  // palette indices

    // Maps each index to its colour row by row. The transparent index becomes kClear whatever
    // colour the palette holds for it. at() throws for an index past the table.
    Look Shows() const {
        Look look;
        for (std::uint8_t index : pixels) {
            look.push_back(index == transparent ? kClear : palette.at(index));
        }
        return look;
    }
};

// Reads GIF LZW codes least significant bit first. position_ counts bits from the start of the
// span.
class BitReader {
  public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::optional<int> Read(int width) {
        // A read past the last bit returns nothing and leaves the position where it was.
        if (position_ + static_cast<std::size_t>(width) > bytes_.size() * 8) return std::nullopt;
        int value = 0;
        for (int i = 0; i < width; ++i, ++position_) {
            // For example, with the byte 0b00000101 at position 0, Read(3) returns 5.
            value |= (bytes_[position_ / 8] >> (position_ % 8) & 1) << i;
        }
        return value;
    }
    // Rounds up to whole bytes: after 10 bits have been read, two bytes count as touched.
    std::size_t BytesTouched() const { return (position_ + 7) / 8; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// Decodes GIF LZW data into exactly `count` indices; nothing on any fault,
// including bytes left over after the end code.
std::optional<std::vector<std::uint8_t>> LzwDecode(std::span<const std::uint8_t> data,
                                                   int minCodeSize, std::size_t count) {
    // Code sizes outside 2..8 are rejected.
    if (minCodeSize < 2 || minCodeSize > 8) return std::nullopt;
    // With minCodeSize 2, the roots are codes 0..3, clear is 4, end is 5, the first free code is
    // 6, and codes start 3 bits wide.
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    std::vector<std::vector<std::uint8_t>> table;
    int width = 0;
    // Rebuilds the roots plus empty slots for clear and end, so table.size() is always the next
    // free code.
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
    bool cleared = false;
    while (true) {
        const auto code = reader.Read(width);
        if (!code) return std::nullopt;
        if (*code == clearCode) {
            cleared = true;
            reset();
            previous = -1;
            continue;
        }
        if (*code == endCode) break;
        // Any code before the first clear is rejected, so a stream without a leading clear fails.
        if (!cleared) return std::nullopt;  // data must open with a clear code
        std::vector<std::uint8_t> entry;
        const int next = static_cast<int>(table.size());
        // The first code after a clear must be a root. It is emitted without adding a table entry.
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
            // The table stops at 4096 entries. Once full, no entry is added and the width stays at
            // 12.
            if (next < 4096) {
                std::vector<std::uint8_t> added = table[previous];
                added.push_back(entry[0]);
                table.push_back(std::move(added));
                // The width grows when the table fills its current code range: at width 3, the
                // eighth entry moves reads to 4 bits.
                if (static_cast<int>(table.size()) == (1 << width) && width < 12) ++width;
            }
        }
        out.insert(out.end(), entry.begin(), entry.end());
        previous = *code;
    }
    // The output must have exactly width*height indices, and the last code must end in the last
    // data byte, so trailing bytes fail the decode.
    if (out.size() != count || reader.BytesTouched() != data.size()) return std::nullopt;
    return out;
}

// A little-endian 16-bit field. Callers check that both bytes are in range before calling.
int Word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8;
}

// Reads a single-image GIF89a with a global colour table; nothing when any
// part of the layout is wrong.
std::optional<DecodedGif> DecodeGif(std::span<const std::uint8_t> bytes) {
    DecodedGif gif;
    // 13 bytes cover the 6-byte signature and the 7-byte logical screen descriptor.
    if (bytes.size() < 13 || std::string(bytes.begin(), bytes.begin() + 6) != "GIF89a") {
        return std::nullopt;
    }
    gif.screenWidth = Word(bytes, 6);
    gif.screenHeight = Word(bytes, 8);
    const std::uint8_t screenFlags = bytes[10];
    // A global colour table is required, since every palette index is looked up there.
    if (!(screenFlags & 0x80)) return std::nullopt;
    // The table size is 2 << n entries: low bits of 1 give 4 entries, which take 12 bytes.
    const std::size_t tableSize = std::size_t{2} << (screenFlags & 0x07);
    std::size_t at = 13;
    if (bytes.size() < at + 3 * tableSize) return std::nullopt;
    for (std::size_t i = 0; i < tableSize; ++i, at += 3) {
        gif.palette.push_back(bytes[at] << 16 | bytes[at + 1] << 8 | bytes[at + 2]);
    }

    bool haveImage = false;
    while (at < bytes.size()) {
        const std::uint8_t introducer = bytes[at++];
        if (introducer == 0x3B) {
            // The trailer must be the very last byte and must come after an image.
            if (at != bytes.size() || !haveImage) return std::nullopt;
            return gif;
        }
        if (introducer == 0x21) {
            if (at + 1 > bytes.size()) return std::nullopt;
            const std::uint8_t label = bytes[at++];
            if (label == 0xF9) {
                // The graphic control extension is a block size of 4, a flags byte, a two-byte
                // delay, the transparent index and a zero terminator, 6 bytes in all.
                if (at + 6 > bytes.size() || bytes[at] != 4 || bytes[at + 5] != 0) {
                    return std::nullopt;
                }
                // Bit 0 of the flags marks transparency. A later extension of this kind overwrites
                // the index.
                if (bytes[at + 1] & 0x01) gif.transparent = bytes[at + 4];
                at += 6;
                continue;
            }
            while (at < bytes.size() && bytes[at] != 0) at += 1 + bytes[at];
            ++at;
            continue;
        }
        // Only one image is allowed. Its descriptor is 9 bytes, followed by the LZW minimum code
        // size.
        if (introducer != 0x2C || haveImage || at + 10 > bytes.size()) return std::nullopt;
        // The image must sit at left 0, top 0 on the screen.
        if (Word(bytes, at) != 0 || Word(bytes, at + 2) != 0) return std::nullopt;
        gif.width = Word(bytes, at + 4);
        gif.height = Word(bytes, at + 6);
        if (bytes[at + 8] != 0) return std::nullopt;  // no local table, not interlaced
        const int minCodeSize = bytes[at + 9];
        at += 10;
        std::vector<std::uint8_t> data;
        // Joins the data sub-blocks into one stream until a zero-length block, failing if the
        // bytes run out first.
        while (true) {
            if (at >= bytes.size()) return std::nullopt;
            const std::size_t length = bytes[at++];
            if (length == 0) break;
            if (at + length > bytes.size()) return std::nullopt;
            data.insert(data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
            at += length;
        }
        const auto pixels =
            LzwDecode(data, minCodeSize,
                      static_cast<std::size_t>(gif.width) * static_cast<std::size_t>(gif.height));
        if (!pixels) return std::nullopt;
        gif.pixels = *pixels;
        haveImage = true;
    }
    // Reached when the bytes end without a 0x3B trailer.
    return std::nullopt;  // no trailer
}

// ---- The built-in icons ----

TEST(IconImages, EveryIconIsASmall16x16GifWithATransparentColour) {
    for (int n = 1; n <= 23; ++n) {
        SCOPED_TRACE("icon " + std::to_string(n));
        const auto bytes = IconImage(n);
        ASSERT_FALSE(bytes.empty());
        // Each icon must be at most 1024 bytes.
        EXPECT_LE(bytes.size(), 1024u);
        const auto gif = DecodeGif(bytes);
        ASSERT_TRUE(gif.has_value());
        EXPECT_EQ(gif->screenWidth, 16);
        EXPECT_EQ(gif->screenHeight, 16);
        EXPECT_EQ(gif->width, 16);
        EXPECT_EQ(gif->height, 16);
        ASSERT_TRUE(gif->transparent.has_value());
        // What a viewer that ignores transparency shows: the pages' white.
        ASSERT_LT(*gif->transparent, gif->palette.size());
        EXPECT_EQ(gif->palette[*gif->transparent], 0xFFFFFF);
    }
}

// The served bytes are the committed GIF files, byte for byte.
TEST(IconImages, ServedBytesAreTheCommittedFiles) {
    for (int n = 1; n <= 23; ++n) {
        SCOPED_TRACE(Name(n, "gif"));
        const auto file = ReadFile(Name(n, "gif"));
        ASSERT_TRUE(file.has_value());
        const auto served = IconImage(n);
        // Compares as strings so that any differing byte fails.
        EXPECT_TRUE(std::string(served.begin(), served.end()) == *file);
    }
}

// A picture edited without running scripts/make_icons.sh fails here.
TEST(IconImages, PixelsAreThoseOfTheirPictures) {
    // Collects each picture so the final check can detect two icons that look the same.
    std::set<Look> looks;
    for (int n = 1; n <= 23; ++n) {
        SCOPED_TRACE(Name(n, "xpm"));
        const auto text = ReadFile(Name(n, "xpm"));
        ASSERT_TRUE(text.has_value());
        const auto picture = ReadXpm(*text);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->width, 16);
        EXPECT_EQ(picture->height, 16);
        const auto gif = DecodeGif(IconImage(n));
        ASSERT_TRUE(gif.has_value());
        EXPECT_EQ(gif->width, picture->width);
        EXPECT_EQ(gif->height, picture->height);

        const Look shown = gif->Shows();
        ASSERT_EQ(shown.size(), picture->look.size());
        // Finds the first differing pixel, and the failure message names its index and both
        // colours.
        const auto [want, got] =
            std::mismatch(picture->look.begin(), picture->look.end(), shown.begin());
        if (want != picture->look.end()) {
            ADD_FAILURE() << "pixel " << want - picture->look.begin() << " shows " << Describe(*got)
                          << " instead of " << Describe(*want) << ": run scripts/make_icons.sh";
        }

        // A background to see through, and a picture on it.
        const auto seeThrough = static_cast<std::size_t>(
            std::count(picture->look.begin(), picture->look.end(), kClear));
        EXPECT_GT(seeThrough, 0u);
        // Fewer than three quarters of the pixels may be clear. For 16x16 that is 128 + 64 = 192,
        // so the count must be between 1 and 191.
        EXPECT_LT(seeThrough, picture->look.size() / 2 + picture->look.size() / 4);
        looks.insert(picture->look);
    }
    EXPECT_EQ(looks.size(), 23u) << "two icons show the same picture";
}

TEST(IconImages, NumbersOutsideOneToTwentyThreeHaveNoImage) {
    // Numbers below 1 or above 23, including 0 and negatives, must give empty bytes.
    for (int n : {-1, 0, 24, 101}) EXPECT_TRUE(IconImage(n).empty()) << n;
}

}  // namespace
}  // namespace tarnbrook
