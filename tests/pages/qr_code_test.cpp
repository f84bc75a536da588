// QR codes of addresses: what a reader decodes from the SVG is the URL, byte
// for byte, and the SVG stands alone inside any page.
#include "pages/qr_code.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/qr_reader.h"
#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

using testing::CommandOutput;
using testing::ReadQrCode;
using testing::ShellQuoted;
using testing::TempFolder;

// Renders the SVG as a reader's camera would see it on a screen: a bitmap a
// few pixels per module, of the size the viewBox gives, scaled.
std::optional<std::string> DecodeSvg(const TempFolder& folder, const std::string& svg,
                                     int modules) {
    const std::string svgFile = folder.Write("code.svg", svg);
    const std::string pngFile = folder.PathOf("code.png");
    const int pixels = modules * 4;
    if (!CommandOutput("rsvg-convert --width=" + std::to_string(pixels) +
                       " --height=" + std::to_string(pixels) + " --output=" + ShellQuoted(pngFile) +
                       " " + ShellQuoted(svgFile))) {
        ADD_FAILURE() << "rsvg-convert (librsvg2-bin) could not render the SVG";
        return std::nullopt;
    }
    return ReadQrCode(pngFile);
}

const char* const kUrls[] = {
    "http://192.168.0.2:8080",
    "http://10.0.0.1",
    "http://localhost:65535",
    "http://[2001:db8::1]:8080",
    "http://[fe80::1ff:fe23:4567:890a]:8080/",
    "http://[::1]",
    "http://a-very-long-host-name-that-a-home-router-hands-out.home.arpa.example.org:8080/",
    "http://my-desktop.local:8080/Holiday%20Photos/2024%20Summer/",
    "http://203.0.113.7:8080/a%20b/%C3%A9t%C3%A9/file%20name.txt",
    "http://host/?q=a&b=<c>\"'",
};

TEST(QrCodeTest, ReadersDecodeEachAddressExactly) {
    TempFolder folder;
    for (const char* url : kUrls) {
        SCOPED_TRACE(url);
        const std::optional<QrMatrix> matrix = EncodeQr(url);
        ASSERT_TRUE(matrix);
        EXPECT_EQ(DecodeSvg(folder, QrSvg(*matrix, url), matrix->size + 2 * kQrQuietZone),
                  std::optional<std::string>(url));
    }
}

TEST(QrCodeTest, TheLongestTextThatFitsStillDecodes) {
    // 2,331 bytes is what version 40 holds at level M in 8-bit mode.
    const std::string url = "http://h/" + std::string(2331 - 9, 'x');
    const std::optional<QrMatrix> matrix = EncodeQr(url);
    ASSERT_TRUE(matrix);
    EXPECT_EQ(matrix->size, 177);
    TempFolder folder;
    EXPECT_EQ(DecodeSvg(folder, QrSvg(*matrix, url), matrix->size + 2 * kQrQuietZone),
              std::optional<std::string>(url));
}

TEST(QrCodeTest, TheLibraryChoosesTheSmallestVersion) {
    struct Case {
        std::size_t length;
        int size;
    };
    // Byte capacities at level M: version 1 holds 14, version 2 holds 26.
    for (const Case& c : {Case{1, 21}, Case{14, 21}, Case{15, 25}, Case{26, 25}, Case{27, 29}}) {
        const std::optional<QrMatrix> matrix = EncodeQr(std::string(c.length, 'a'));
        ASSERT_TRUE(matrix) << c.length;
        EXPECT_EQ(matrix->size, c.size) << c.length;
        EXPECT_EQ(matrix->dark.size(), static_cast<std::size_t>(c.size * c.size));
    }
}

TEST(QrCodeTest, NothingToEncodeGivesNoCode) {
    EXPECT_FALSE(EncodeQr(""));
    EXPECT_FALSE(EncodeQr(std::string(2332, 'a')));
    EXPECT_EQ(QrSvgForUrl(""), "");
    EXPECT_EQ(QrSvgForUrl("http://h/" + std::string(3000, 'x')), "");
}

TEST(QrCodeTest, TheSvgStandsAloneAndScalesInModules) {
    const std::string url = "http://192.168.0.2:8080";
    const std::string svg = QrSvgForUrl(url);
    const std::optional<QrMatrix> matrix = EncodeQr(url);
    ASSERT_TRUE(matrix);
    const std::string side = std::to_string(matrix->size + 8);
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u) << svg;
    EXPECT_NE(svg.find("viewBox=\"0 0 " + side + " " + side + "\""), std::string::npos);
    EXPECT_NE(svg.find("shape-rendering=\"crispEdges\""), std::string::npos);
    // A white ground under the quiet zone, so that a dark page shows a code.
    EXPECT_NE(svg.find("<rect width=\"" + side + "\" height=\"" + side + "\" fill=\"#fff\"/>"),
              std::string::npos);
    // One path holds every dark module; it starts at the finder pattern in
    // the top left corner, inside the quiet zone.
    const std::size_t path = svg.find("<path ");
    ASSERT_NE(path, std::string::npos);
    EXPECT_EQ(svg.find("<path", path + 1), std::string::npos);
    EXPECT_NE(svg.find("d=\"M4 4h7v1h-7z", path), std::string::npos) << svg.substr(path, 60);
    EXPECT_EQ(svg.find("href"), std::string::npos);
    EXPECT_EQ(svg.find("url("), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 6), "</svg>");
    EXPECT_NE(svg.find("<title>" + url + "</title>"), std::string::npos);
}

TEST(QrCodeTest, TheTitleIsEscapedAndTheCodeKeepsTheRawText) {
    struct Case {
        const char* text;
        const char* title;
    };
    const Case cases[] = {
        {"http://h/</title><script>x</script>",
         "http://h/&lt;/title&gt;&lt;script&gt;x&lt;/script&gt;"},
        {"http://h/?a=1&b=2", "http://h/?a=1&amp;b=2"},
        {"http://h/\"q\"'", "http://h/\"q\"'"},
        {"http://h/\x01\x1f\x7f\tz", "http://h/???\tz"},
        {"http://h/\xC3\xA9", "http://h/\xC3\xA9"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string svg = QrSvgForUrl(c.text);
        EXPECT_NE(svg.find(std::string("<title>") + c.title + "</title>"), std::string::npos)
            << svg.substr(0, 300);
        // rsvg-convert parses the document as XML: it renders only when the
        // escaping left it well-formed.
        const std::optional<QrMatrix> matrix = EncodeQr(c.text);
        ASSERT_TRUE(matrix);
        EXPECT_EQ(DecodeSvg(folder, svg, matrix->size + 8), std::optional<std::string>(c.text));
    }
}

}  // namespace
}  // namespace tarnbrook
