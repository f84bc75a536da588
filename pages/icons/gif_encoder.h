// The pure half of the icon build: reading XPM pictures and writing them as
// GIF89a files, plus the C++ source that carries the icons into the program.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnbrook {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

// A picture as palette indices, row by row from the top left.
struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<Rgb> palette;                 // 1..256 colours
    std::optional<std::uint8_t> transparent;  // the see-through palette entry
    std::vector<std::uint8_t> pixels;         // width * height indices
    bool operator==(const IndexedImage&) const = default;
};

// An XPM3 picture with one character per pixel and colours given as
// "c #RRGGBB" or "c None" (see-through). The palette keeps the order of the
// colour lines. Nothing when the text is not such a picture.
std::optional<IndexedImage> ParseXpm(std::string_view text);

// The picture as a GIF89a file: one global colour table (a power of two in
// size), a graphic control extension naming the see-through colour when there
// is one, and one LZW-compressed image. Empty when the picture is
// inconsistent (sizes, palette, indices).
std::vector<std::uint8_t> EncodeGif(const IndexedImage& image);

// A C++ source file defining IconImage (pages/icons/icon_images.h) over the
// given files: icon n is images[n - 1].
std::string IconImagesSource(std::span<const std::vector<std::uint8_t>> images);

}  // namespace tarnbrook
