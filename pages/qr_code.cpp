#include "pages/qr_code.h"

#include <qrencode.h>

#include <memory>

namespace tarnbrook {
namespace {

struct QrCodeFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

// Text for an XML element: markup characters escaped, and the control
// characters XML forbids (even as references) replaced, so that the document
// stays well-formed whatever address it names.
void AppendXmlText(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F) {
                    out += '?';
                } else {
                    out += c;
                }
        }
    }
}

}  // namespace

std::optional<QrMatrix> EncodeQr(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Version 0 lets the library pick the smallest version that fits.
    const std::unique_ptr<QRcode, QrCodeFree> code(
        QRcode_encodeData(static_cast<int>(text.size()),
                          reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M));
    if (!code) return std::nullopt;
    QrMatrix matrix;
    matrix.size = code->width;
    const std::size_t count = static_cast<std::size_t>(code->width) * code->width;
    matrix.dark.reserve(count);
    // The lowest bit of each byte is the module's colour; the others are
    // the library's bookkeeping.
    for (std::size_t i = 0; i < count; ++i) matrix.dark.push_back((code->data[i] & 1) != 0);
    return matrix;
}

std::string QrSvg(const QrMatrix& matrix, std::string_view title) {
    const std::string side = std::to_string(matrix.size + 2 * kQrQuietZone);
    std::string out;
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + side + " " + side +
           "\" shape-rendering=\"crispEdges\" role=\"img\"><title>";
    AppendXmlText(out, title);
    out += "</title><rect width=\"" + side + "\" height=\"" + side +
           "\" fill=\"#fff\"/><path fill=\"#000\" d=\"";
    // One subpath per horizontal run of dark modules keeps the path short.
    for (int y = 0; y < matrix.size; ++y) {
        for (int x = 0; x < matrix.size;) {
            if (!matrix.Dark(x, y)) {
                ++x;
                continue;
            }
            int run = 1;
            while (x + run < matrix.size && matrix.Dark(x + run, y)) ++run;
            const std::string length = std::to_string(run);
            out += "M" + std::to_string(x + kQrQuietZone) + " " + std::to_string(y + kQrQuietZone) +
                   "h" + length + "v1h-" + length + "z";
            x += run;
        }
    }
    out += "\"/></svg>";
    return out;
}

std::string QrSvgForUrl(std::string_view url) {
    const std::optional<QrMatrix> matrix = EncodeQr(url);
    return matrix ? QrSvg(*matrix, url) : std::string();
}

}  // namespace tarnbrook
