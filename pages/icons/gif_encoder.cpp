/*
 * Turns XPM picture text into GIF89a bytes, and those bytes into C++ source. ParseXpm pulls the
 * string literals out of the text and reads the header, colour lines and pixel rows into an
 * IndexedImage of palette indices. EncodeGif checks that image and writes the header, the global
 * colour table, an optional transparency extension and the image descriptor. It then writes the
 * LZW-compressed indices in sub-blocks of at most 255 bytes. IconImagesSource writes each encoded
 * image as a byte array, with a lookup function by number.
 */
#include "pages/icons/gif_encoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <unordered_map>
#include <utility>

namespace tarnbrook {

namespace {

// ---- XPM reading ----

// The C string literals of the text, escapes resolved, comments skipped.
std::optional<std::vector<std::string>> StringLiterals(std::string_view text) {
    std::vector<std::string> literals;
    std::size_t i = 0;
    // The text is scanned once, left to right. Comments are skipped whole, so quotes inside them
    // are ignored, and an unterminated comment or literal makes the whole parse fail.
    while (i < text.size()) {
        if (text.substr(i, 2) == "/*") {
            const std::size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos) return std::nullopt;
            i = end + 2;
        } else if (text.substr(i, 2) == "//") {
            // A line comment with no newline after it ends the scan. Otherwise i stays on the
            // newline, which the final else steps over.
            i = text.find('\n', i);
            if (i == std::string_view::npos) break;
        } else if (text[i] == '"') {
            std::string literal;
            ++i;
            while (i < text.size() && text[i] != '"') {
                if (text[i] == '\n') return std::nullopt;
                // An escape keeps the next character as it is: \" gives a quote, but \n gives the
                // letter n, not a newline.
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                literal += text[i++];
            }
            // Reaching the end without a closing quote is an error, and that includes a final lone
            // backslash.
            if (i == text.size()) return std::nullopt;
            ++i;
            literals.push_back(std::move(literal));
        } else {
            ++i;
        }
    }
    return literals;
}

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (true) {
        // Only spaces and tabs split words, so no word is ever empty.
        i = text.find_first_not_of(" \t", i);
        if (i == std::string_view::npos) break;
        // find_first_of returns npos for the last word, and min clamps it to the text's end.
        const std::size_t end = std::min(text.find_first_of(" \t", i), text.size());
        words.push_back(text.substr(i, end - i));
        i = end;
    }
    return words;
}

std::optional<int> Number(std::string_view word) {
    int value = 0;
    // The whole word must be a base-10 number: "12px" and "" fail. A leading '-' is accepted, so
    // callers check the range.
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc{} || end != word.data() + word.size()) return std::nullopt;
    return value;
}

std::optional<std::uint8_t> HexByte(std::string_view two) {
    unsigned value = 0;
    // Reads base 16 in either letter case: "ff" gives 255, and any extra character fails.
    const auto [end, error] = std::from_chars(two.data(), two.data() + two.size(), value, 16);
    if (error != std::errc{} || end != two.data() + two.size()) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

// "#RRGGBB"; nothing for anything else.
std::optional<Rgb> HexColour(std::string_view value) {
    // Only the six-digit form is read; "#FFF" and named colours fail.
    if (value.size() != 7 || value[0] != '#') return std::nullopt;
    const auto red = HexByte(value.substr(1, 2));
    const auto green = HexByte(value.substr(3, 2));
    const auto blue = HexByte(value.substr(5, 2));
    if (!red || !green || !blue) return std::nullopt;
    return Rgb{*red, *green, *blue};
}

bool IsNone(std::string_view value) {
    constexpr std::string_view kNone = "none";
    // Setting bit 0x20 lowers letters, so any letter case of "none" matches; no other byte maps
    // onto these three letters.
    return value.size() == kNone.size() &&
           std::equal(value.begin(), value.end(), kNone.begin(),
                      [](char a, char b) { return (a | 0x20) == b; });
}

// ---- GIF writing ----

constexpr int kMaxCodeWidth = 12;
// GIF codes are at most 12 bits wide, so a table holds at most 4096 codes.
constexpr int kCodeLimit = 1 << kMaxCodeWidth;

// Codes packed from the least significant bit up, as GIF wants them.
class CodeWriter {
  public:
    // New bits go above the ones still pending, and each full byte leaves low bits first. Example:
    // code 4 at width 3, then code 1 at width 3, leaves 0b001100 pending until a byte fills. With
    // widths of at most 12, no more than 19 bits are ever pending.
    void Put(int code, int width) {
        pending_ |= static_cast<std::uint32_t>(code) << pendingBits_;
        pendingBits_ += width;
        while (pendingBits_ >= 8) {
            bytes_.push_back(static_cast<std::uint8_t>(pending_ & 0xFF));
            pending_ >>= 8;
            pendingBits_ -= 8;
        }
    }
    std::vector<std::uint8_t> Finish() {
        // A partial last byte is padded with zero bits. The state is reset because the buffer is
        // handed over by move.
        if (pendingBits_ > 0) bytes_.push_back(static_cast<std::uint8_t>(pending_ & 0xFF));
        pending_ = 0;
        pendingBits_ = 0;
        return std::move(bytes_);
    }

  private:
    std::vector<std::uint8_t> bytes_;
    std::uint32_t pending_ = 0;
    int pendingBits_ = 0;
};

// Variable-width LZW as GIF decoders expect it: a clear code first, the code
// width grows when the next free code no longer fits, and a full table
// (4096 codes) is answered with a clear code and a fresh start.
std::vector<std::uint8_t> LzwCompress(std::span<const std::uint8_t> indices, int minCodeSize) {
    // Example: a minCodeSize of 2 gives clear code 4, end code 5, first free code 6 and a starting
    // width of 3 bits.
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    int width = minCodeSize + 1;
    int nextCode = endCode + 1;
    // (prefix code << 8 | index) -> code of that string.
    std::unordered_map<std::uint32_t, int> table;
    CodeWriter writer;

    // The opening clear code makes the decoder reset its table before the first data code.
    writer.Put(clearCode, width);
    if (!indices.empty()) {
        // prefix holds the code of the longest string seen so far that is in the table. A single
        // index is its own code, below the clear code.
        int prefix = indices[0];
        for (std::uint8_t index : indices.subspan(1)) {
            // Codes stay below 4096 and indices below 256, so the key holds both without
            // collision.
            const std::uint32_t key = static_cast<std::uint32_t>(prefix) << 8 | index;
            if (const auto found = table.find(key); found != table.end()) {
                prefix = found->second;
                continue;
            }
            // The extended string is new: the prefix's code goes out, and the string takes the
            // next free code.
            writer.Put(prefix, width);
            if (nextCode < kCodeLimit) {
                // Example: at width 3, adding code 8 leaves nextCode at 9, which is above 8, so
                // the width becomes 4 before the next code is written.
                table.emplace(key, nextCode++);
                // The decoder learns each string one code later, so it widens
                // when nextCode - 1 would no longer fit.
                if (nextCode > (1 << width) && width < kMaxCodeWidth) ++width;
            } else {
                // When the table is full, the clear code goes out at the current width (12), and
                // both sides start over from the first free code.
                writer.Put(clearCode, width);
                table.clear();
                width = minCodeSize + 1;
                nextCode = endCode + 1;
            }
            // The index that broke the match starts the next string.
            prefix = index;
        }
        // The last pending string goes out before the end code; an empty picture gives only the
        // clear and end codes.
        writer.Put(prefix, width);
    }
    writer.Put(endCode, width);
    return writer.Finish();
}

// GIF stores 16-bit numbers low byte first.
void PutWord(std::vector<std::uint8_t>& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
}

}  // namespace

std::optional<IndexedImage> ParseXpm(std::string_view text) {
    // A parse failure in any literal, or no literal at all, rejects the whole text.
    const auto literals = StringLiterals(text);
    if (!literals || literals->empty()) return std::nullopt;

    // "WIDTH HEIGHT COLOURS CHARS-PER-PIXEL", perhaps followed by a hot spot.
    const auto header = Words((*literals)[0]);
    if (header.size() < 4) return std::nullopt;
    const auto width = Number(header[0]);
    const auto height = Number(header[1]);
    const auto colours = Number(header[2]);
    const auto charsPerPixel = Number(header[3]);
    if (!width || !height || !colours || !charsPerPixel) return std::nullopt;
    // Sizes must fit GIF's 16-bit fields.
    if (*width < 1 || *width > 0xFFFF || *height < 1 || *height > 0xFFFF) return std::nullopt;
    // Only one character per pixel is read, giving at most 256 keys, which is also the largest GIF
    // colour table.
    if (*colours < 1 || *colours > 256 || *charsPerPixel != 1) return std::nullopt;
    // The header, one line per colour and one per row are needed; later literals are ignored.
    // Example: a 16x16 picture with 4 colours needs at least 21 literals.
    if (literals->size() < 1 + static_cast<std::size_t>(*colours + *height)) return std::nullopt;

    IndexedImage image;
    image.width = *width;
    image.height = *height;
    // Maps a key character to its palette index; -1 marks a character that no colour line defined.
    std::array<int, 256> indexOfChar;
    indexOfChar.fill(-1);
    for (int i = 0; i < *colours; ++i) {
        const std::string& line = (*literals)[1 + i];
        if (line.empty()) return std::nullopt;
        const auto key = static_cast<unsigned char>(line[0]);
        // A key defined twice rejects the picture.
        if (indexOfChar[key] != -1) return std::nullopt;
        // Pairs of context and value: "c #RRGGBB", "s name", "m None"...
        const auto words = Words(std::string_view(line).substr(1));
        // An odd count means a context without a value.
        if (words.size() % 2 != 0) return std::nullopt;
        std::optional<std::string_view> colour;
        for (std::size_t w = 0; w < words.size(); w += 2) {
            const std::string_view context = words[w];
            if (context != "c" && context != "m" && context != "g" && context != "g4" &&
                context != "s") {
                return std::nullopt;
            }
            // Only the c value is kept. The other known contexts are checked and skipped, and a
            // later c replaces an earlier one.
            if (context == "c") colour = words[w + 1];
        }
        if (!colour) return std::nullopt;
        if (IsNone(*colour)) {
            // Only one transparent colour is allowed; its palette position becomes the transparent
            // index.
            if (image.transparent) return std::nullopt;
            image.transparent = static_cast<std::uint8_t>(i);
            // What a viewer that ignores transparency shows: the page's white.
            image.palette.push_back(Rgb{255, 255, 255});
        } else {
            const auto rgb = HexColour(*colour);
            if (!rgb) return std::nullopt;
            image.palette.push_back(*rgb);
        }
        indexOfChar[key] = i;
    }

    // Pixels are stored row by row: pixel (x, y) sits at y * width + x.
    image.pixels.reserve(static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height));
    for (int row = 0; row < *height; ++row) {
        const std::string& line = (*literals)[1 + *colours + row];
        // Each row must hold exactly width characters, and each must be a defined key.
        if (line.size() != static_cast<std::size_t>(*width)) return std::nullopt;
        for (char c : line) {
            const int index = indexOfChar[static_cast<unsigned char>(c)];
            if (index < 0) return std::nullopt;
            image.pixels.push_back(static_cast<std::uint8_t>(index));
        }
    }
    return image;
}

std::vector<std::uint8_t> EncodeGif(const IndexedImage& image) {
    const std::size_t colours = image.palette.size();
    // An image GIF cannot hold, or whose pixels or transparent index point past the palette, gives
    // an empty vector instead of bytes.
    if (image.width < 1 || image.width > 0xFFFF || image.height < 1 || image.height > 0xFFFF ||
        colours < 1 || colours > 256 ||
        image.pixels.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) ||
        (image.transparent && *image.transparent >= colours) ||
        std::any_of(image.pixels.begin(), image.pixels.end(),
                    [colours](std::uint8_t index) { return index >= colours; })) {
        return {};
    }

    // The colour table holds 2^tableBits entries, at least two.
    int tableBits = 1;
    while ((std::size_t{1} << tableBits) < colours) ++tableBits;

    // The GIF89a version is needed for the graphic control extension below.
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    // Logical screen: global table present, colour resolution and table size.
    PutWord(out, image.width);
    PutWord(out, image.height);
    // The packed byte sets bit 7 for a global table; bits 4-6 hold the colour resolution and bits
    // 0-2 the table size, each stored as tableBits - 1. Example: 5 colours give tableBits 3 and
    // 0x80 | 0x20 | 0x02 = 0xA2.
    out.push_back(static_cast<std::uint8_t>(0x80 | (tableBits - 1) << 4 | (tableBits - 1)));
    // The background index is the transparent one when there is one, and 0 otherwise.
    out.push_back(image.transparent.value_or(0));  // background colour
    out.push_back(0);                              // pixel aspect ratio
    // The table is padded with black entries up to its power-of-two size.
    for (std::size_t i = 0; i < (std::size_t{1} << tableBits); ++i) {
        const Rgb rgb = i < colours ? image.palette[i] : Rgb{};
        out.insert(out.end(), {rgb.red, rgb.green, rgb.blue});
    }

    // The packed byte 0x01 sets only the transparent flag, and the delay is 0; pixels of the named
    // index are drawn see-through.
    if (image.transparent) {
        // Graphic control extension: no delay, transparent colour flag set.
        out.insert(out.end(), {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, *image.transparent, 0x00});
    }

    // Image descriptor: the whole screen, no local table, not interlaced.
    out.push_back(0x2C);
    // The image starts at position (0, 0) and fills the whole logical screen.
    PutWord(out, 0);
    PutWord(out, 0);
    PutWord(out, image.width);
    PutWord(out, image.height);
    // Flags 0: no local colour table and no interlacing.
    out.push_back(0);

    // GIF needs a minimum code size of at least 2, even for two colours.
    const int minCodeSize = std::max(2, tableBits);
    // Example: 2 colours give tableBits 1 but a minCodeSize of 2, so the clear code is 4 and the
    // first width is 3.
    out.push_back(static_cast<std::uint8_t>(minCodeSize));
    const std::vector<std::uint8_t> data = LzwCompress(image.pixels, minCodeSize);
    // Data goes out in sub-blocks, each led by its length byte (1 to 255). Example: 600 bytes
    // split into blocks of 255, 255 and 90.
    for (std::size_t start = 0; start < data.size(); start += 255) {
        const std::size_t length = std::min<std::size_t>(255, data.size() - start);
        out.push_back(static_cast<std::uint8_t>(length));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(start),
                   data.begin() + static_cast<std::ptrdiff_t>(start + length));
    }
    // A zero-length block ends the image data.
    out.push_back(0);     // block terminator
    out.push_back(0x3B);  // trailer
    return out;
}

std::string IconImagesSource(std::span<const std::vector<std::uint8_t>> images) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string source =
        "// Generated by xpm_to_gif from the pictures in pages/icons; edit those, not this.\n"
        "#include \"pages/icons/icon_images.h\"\n"
        "\n"
        "#include <array>\n"
        "\n"
        "namespace tarnbrook {\n"
        "\n"
        "namespace {\n";
    // The arrays are named kIcon1, kIcon2 and so on in input order, so IconImage(n) in the written
    // code returns images[n - 1], and an empty span outside 1 to size.
    for (std::size_t n = 0; n < images.size(); ++n) {
        source += "\nconstexpr std::uint8_t kIcon" + std::to_string(n + 1) + "[] = {";
        for (std::size_t i = 0; i < images[n].size(); ++i) {
            // Each byte is written as 0xHH with upper-case digits, twelve to a line.
            source += i % 12 == 0 ? "\n    " : " ";
            const std::uint8_t byte = images[n][i];
            source += "0x";
            source += kHex[byte >> 4];
            source += kHex[byte & 0x0F];
            source += ',';
        }
        source += "\n};\n";
    }
    source += "\nconstexpr std::array<std::span<const std::uint8_t>, " +
              std::to_string(images.size()) + "> kIcons = {\n";
    for (std::size_t n = 0; n < images.size(); ++n) {
        source += "    kIcon" + std::to_string(n + 1) + ",\n";
    }
    source +=
        "};\n"
        "\n"
        "}  // namespace\n"
        "\n"
        "std::span<const std::uint8_t> IconImage(int n) {\n"
        "    if (n < 1 || n > static_cast<int>(kIcons.size())) return {};\n"
        "    return kIcons[static_cast<std::size_t>(n - 1)];\n"
        "}\n"
        "\n"
        "}  // namespace tarnbrook\n";
    return source;
}

}  // namespace tarnbrook
