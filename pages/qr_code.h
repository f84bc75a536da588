// QR codes of the share's addresses, so that a phone can open a URL shown on
// the owner's screen or on a page without typing it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnbrook {

// The modules of a QR code, row by row; true is dark. No quiet zone.
struct QrMatrix {
    int size = 0;  // modules per side: 21 for version 1 up to 177 for version 40
    std::vector<bool> dark;

    bool Dark(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x]; }
};

// The white border every reader needs around the code, in modules.
inline constexpr int kQrQuietZone = 4;

// The text's bytes in 8-bit mode, error correction M, in the smallest version
// that holds them; none for an empty text or one longer than 2,331 bytes.
std::optional<QrMatrix> EncodeQr(std::string_view text);

// A self-contained SVG document of the matrix: a white square with the quiet
// zone, the dark modules as one path, a viewBox in modules (so that it scales
// to whatever box holds it) and the title shown as the picture's tooltip.
std::string QrSvg(const QrMatrix& matrix, std::string_view title);

// The SVG of a URL's code, titled with the URL; "" when the URL cannot be
// encoded (then a page shows no code).
std::string QrSvgForUrl(std::string_view url);

}  // namespace tarnbrook
