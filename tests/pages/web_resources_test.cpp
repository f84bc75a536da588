/*
 * Checks the fixed answers the server gives for its built-in style sheet and its numbered icons.
 * Each answer is a full HTTP/1.1 header block carrying the given date, followed by the body bytes,
 * and its Content-Length must equal the body's length in bytes.
 */
#include "pages/web_resources.h"

#include <gtest/gtest.h>

#include <string>

#include "pages/icons/icon_images.h"
#include "pages/templates.h"

namespace tarnbrook {
namespace {

constexpr std::string_view kDate = "Mon, 3 Feb 2003 08:05:09 GMT";

TEST(StyleSheetTest, BuiltinText) {
    const std::string_view sheet = BuiltinStyleSheet();
    // The sheet is 194 bytes, and the style answer below must carry this same count as its
    // Content-Length.
    EXPECT_EQ(sheet.size(), 194u);
    EXPECT_TRUE(sheet.starts_with("table,textarea,body,input,select,div {font-size: 10pt}\r\n"));
    EXPECT_NE(sheet.find("\r\na:link  {color:blue;text-decoration: underline}\r\n"),
              std::string_view::npos);
    EXPECT_TRUE(sheet.ends_with("a:visited {color:red;text-decoration: none}\r\n"));
}

TEST(StyleSheetTest, AnswerCarriesTheSheetWithItsByteLength) {
    const std::string head =
        "HTTP/1.1 200 OK\r\nServer: Tarnbrook\r\nConnection: close\r\nDate: Mon, 3 Feb 2003 08:05:09 GMT\r\n"
        "Content-Type: text/css\r\nContent-Length: ";
    EXPECT_EQ(BuildStyleAnswer(BuiltinStyleSheet(), kDate),
              head + "194\r\n\r\n" + std::string(BuiltinStyleSheet()));
    EXPECT_EQ(BuildStyleAnswer("", kDate), head + "0\r\n\r\n");
    EXPECT_EQ(BuildStyleAnswer("/* caf\xC3\xA9 */", kDate), head + "11\r\n\r\n/* caf\xC3\xA9 */");
}

TEST(IconAnswerTest, HeaderBlockThenTheImageBytes) {
    // Icons are numbered from 1 to kIconCount. Unlike the style answer, each icon answer also
    // carries "Accept-Ranges: bytes", and its body is the raw image bytes.
    for (int n = 1; n <= kIconCount; ++n) {
        const auto image = IconImage(n);
        const std::string expected =
            "HTTP/1.1 200 OK\r\nServer: Tarnbrook\r\nConnection: close\r\nDate: Mon, 3 Feb 2003 08:05:09 GMT\r\n"
            "Content-Type: image/gif\r\nAccept-Ranges: bytes\r\nContent-Length: " +
            std::to_string(image.size()) + "\r\n\r\n" +
            std::string(reinterpret_cast<const char*>(image.data()), image.size());
        EXPECT_EQ(BuildIconAnswer(n, kDate), expected) << "icon " << n;
    }
}

TEST(IconAnswerTest, OtherNumbersAreNotIcons) {
    // Each of these numbers gives an empty string instead of an answer, including zero and a
    // negative number.
    for (const int n : {-1, 0, 24, 123}) {
        EXPECT_EQ(BuildIconAnswer(n, kDate), "") << n;
    }
}

}  // namespace
}  // namespace tarnbrook
