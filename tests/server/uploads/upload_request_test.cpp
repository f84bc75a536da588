// The text side of uploads: what a header block says of its body, what the
// reader hands on after the header block, which paths name an upload, and
// the owner's notice.
#include "server/uploads/upload_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/request_reader.h"
#include "server/uploads/upload_answers.h"
#include "server/uploads/upload_area.h"
#include "server/uploads/upload_notice.h"

namespace tarnbrook {
namespace {

using Kind = BodyFraming::Kind;

// Each case wraps its headers in a request line and a closing blank line. Header names match
// without regard to case or a space after the colon, as "content-length:0" shows. Lengths that
// repeat, in separate lines or as a list, are accepted only when they agree: 5 and 5 give 5, while
// 5 and 6 are Unreadable. A sign, an exponent or an empty value is Unreadable. 3221225472 is above
// the largest signed 32-bit value, so the length needs 64 bits. "identity" leaves Content-Length
// in force, and the Expect value matches whatever its letter case.
TEST(BodyFramingTest, ReadsLengthRangeAndExpectation) {
    struct Case {
        std::string headers;
        Kind kind;
        std::uint64_t length;
        bool expectContinue;
    };
    const std::vector<Case> cases = {
        {"", Kind::None, 0, false},
        {"Content-Length: 12\r\n", Kind::Length, 12, false},
        {"content-length:0\r\n", Kind::Length, 0, false},
        {"Content-Length: 3221225472\r\n", Kind::Length, 3221225472ull, false},
        {"Content-Length: 5\r\nContent-Length: 5\r\n", Kind::Length, 5, false},
        {"Content-Length: 5, 5\r\n", Kind::Length, 5, false},
        {"Content-Length: 5\r\nContent-Length: 6\r\n", Kind::Unreadable, 0, false},
        {"Content-Length: -1\r\n", Kind::Unreadable, 0, false},
        {"Content-Length: 1e3\r\n", Kind::Unreadable, 0, false},
        {"Content-Length: \r\n", Kind::Unreadable, 0, false},
        {"Transfer-Encoding: chunked\r\n", Kind::Chunked, 0, false},
        // A coding beside a length hides where the body ends: refused.
        {"Transfer-Encoding: gzip, chunked\r\nContent-Length: 5\r\n", Kind::Chunked, 0, false},
        {"Transfer-Encoding: identity\r\nContent-Length: 5\r\n", Kind::Length, 5, false},
        {"Content-Length: 9\r\nExpect: 100-Continue\r\n", Kind::Length, 9, true},
        {"Content-Length: 9\r\nExpect: 200-ok\r\n", Kind::Length, 9, false},
    };
    // Labels every failing check with the headers under test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        const BodyFraming framing = ReadBodyFraming("PUT /a HTTP/1.1\r\n" + c.headers + "\r\n");
        EXPECT_EQ(framing.kind, c.kind);
        EXPECT_EQ(framing.length, c.length);
        EXPECT_EQ(framing.expectContinue, c.expectContinue);
    }
}

TEST(BodyFramingTest, KeepsAnUnreadableRangeApartFromNone) {
    const BodyFraming good = ReadBodyFraming(
        "PUT /a HTTP/1.1\r\nContent-Length: 5\r\nContent-Range: bytes 5-9/20\r\n\r\n");
    ASSERT_TRUE(good.range);
    EXPECT_EQ(good.range->first, 5u);
    EXPECT_EQ(good.range->Length(), 5u);
    const BodyFraming bad = ReadBodyFraming(
        "PUT /a HTTP/1.1\r\nContent-Length: 5\r\nContent-Range: bytes */20\r\n\r\n");
    EXPECT_TRUE(bad.rangeText);
    EXPECT_FALSE(bad.range);
    const BodyFraming none = ReadBodyFraming("PUT /a HTTP/1.1\r\nContent-Length: 5\r\n\r\n");
    EXPECT_FALSE(none.rangeText);
}

// The body is 50000 bytes, larger than the reader's header guard, so the bytes after the block
// must pass through without being counted as header.
TEST(RequestReaderRestTest, HandsOnEveryByteAfterTheHeaderBlock) {
    const std::string head = "PUT /a HTTP/1.1\r\nContent-Length: 50000\r\n\r\n";
    std::string body(50000, '\0');
    // The pattern i * 31 % 251 includes zero bytes and changes with each position, so any dropped,
    // moved or text-mangled byte fails the comparison.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 % 251);
    // One arrival far over the guard, and the block ending across two.
    for (std::size_t cut : {std::size_t{0}, head.size() - 2, head.size(), head.size() + 100}) {
        // The cuts are: everything in one arrival (0), the blank line split across two arrivals
        // (size - 2), the split exactly at the block's end, and the block followed by 100 body
        // bytes in one arrival.
        SCOPED_TRACE(cut);
        const std::string all = head + body;
        RequestReader reader;
        std::string rest;
        const std::string_view first = std::string_view(all).substr(0, cut);
        const std::string_view second = std::string_view(all).substr(cut);
        // Once the first piece holds the whole block, the reader is already Complete, so the test
        // appends the second piece to the rest itself rather than adding it.
        if (cut >= head.size()) {
            EXPECT_EQ(reader.Add(first), RequestProgress::Complete);
            rest = reader.TakeRest() + std::string(second);  // later arrivals go to the body
        } else {
            // A cut of 0 leaves the first piece empty, so only one Add is made.
            if (cut > 0) {
                EXPECT_EQ(reader.Add(first), RequestProgress::NeedMore);
            }
            EXPECT_EQ(reader.Add(second), RequestProgress::Complete);
            rest = reader.TakeRest();
        }
        EXPECT_EQ(reader.HeaderBlock(), head);
        EXPECT_EQ(rest, body);
        // TakeRest hands the rest over only once, so a second call returns nothing.
        EXPECT_EQ(reader.TakeRest(), "");
    }
}

// The area folder matches without regard to letter case, while the file name keeps its own case. A
// folder name without a trailing slash is Outside. Subfolders, empty segments and a trailing slash
// are refused with 403, and control characters with 400. A name is cleaned as an upload name, so
// ".hidden" becomes "hidden". With an empty area the whole share is the folder, yet "Plugins"
// there is refused in any letter case, though inside an area it is an ordinary file name.
TEST(UploadTargetTest, NamesOnlyFilesDirectlyInTheFolder) {
    using T = UploadTarget::Kind;
    struct Case {
        std::string rel;
        std::string area;
        T kind;
        std::string name;
        int status;
    };
    const std::vector<Case> cases = {
        {"Uploads/a.jpg", "Uploads/", T::Name, "a.jpg", 0},
        {"uploads/A.JPG", "Uploads/", T::Name, "A.JPG", 0},
        {"Uploads/", "Uploads/", T::Folder, "", 0},
        {"Uploads", "Uploads/", T::Outside, "", 0},
        {"Other/a.jpg", "Uploads/", T::Outside, "", 0},
        {"a.jpg", "Uploads/", T::Outside, "", 0},
        {"Uploads/sub/a.jpg", "Uploads/", T::Refused, "", 403},
        {"Uploads//etc/x", "Uploads/", T::Refused, "", 403},
        {"Uploads/a.jpg/", "Uploads/", T::Refused, "", 403},
        {"Uploads/\x01\n", "Uploads/", T::Refused, "", 400},
        {"Uploads/.hidden", "Uploads/", T::Name, "hidden", 0},
        {"a/b/c.txt", "a/b/", T::Name, "c.txt", 0},
        {"photo.jpg", "", T::Name, "photo.jpg", 0},
        {"", "", T::Folder, "", 0},
        {"Plugins", "", T::Refused, "", 403},
        {"pLuGiNs", "", T::Refused, "", 403},
        {"Uploads/Plugins", "Uploads/", T::Name, "Plugins", 0},
        {"Plugins/x", "", T::Refused, "", 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel + " in " + c.area);
        const UploadTarget target = MatchUploadTarget(c.rel, c.area);
        EXPECT_EQ(target.kind, c.kind);
        EXPECT_EQ(target.name, c.name);
        EXPECT_EQ(target.status, c.status);
    }
}

// Sizes use 1000-based units, with one decimal below 10 of a unit and none from 10 on: 15500000
// gives 15.5, shown as 16 MB, and 3221225472 gives 3.2 GB. The notice drops the folder's leading
// slash and calls "/" the shared folder.
TEST(UploadAnswersTest, SizesAndNoticesReadAsAPersonWould) {
    const std::vector<std::pair<std::uint64_t, std::string>> sizes = {
        {0, "0 bytes"},      {1, "1 byte"},       {999, "999 bytes"},     {1000, "1.0 kB"},
        {2100000, "2.1 MB"}, {15500000, "16 MB"}, {3221225472, "3.2 GB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(ReadableSize(bytes), text) << bytes;
    EXPECT_EQ(UploadNoticeText("photo.jpg", 2100000, "/Uploads/"),
              "Uploaded photo.jpg (2.1 MB) into Uploads/");
    EXPECT_EQ(UploadNoticeText("a.txt", 5, "/"), "Uploaded a.txt (5 bytes) into the shared folder");
}

// The Location header percent-encodes the space and the CR LF in the name. The head, cut at the
// first blank line, must not contain "\r\n.txt", which shows the raw line break never reaches the
// header block. A 204 with an empty body has no Content-Length, and its extra headers end the
// head.
TEST(UploadAnswersTest, CreatedNamesTheFileByItsEncodedAddress) {
    const std::string answer = BuildUploadCreated("/My Uploads/", "a b\r\n.txt", 3, "DATE");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 201 Created\r\n"));
    EXPECT_NE(answer.find("\r\nLocation: /My%20Uploads/a%20b%0D%0A.txt\r\n"), std::string::npos);
    const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    EXPECT_EQ(head.find("\r\n.txt"), std::string::npos);  // no line broken by the name
    const std::string none = BuildUploadAnswer(204, "", "Upload-Offset: 4\r\n", "DATE");
    EXPECT_EQ(none.find("Content-Length"), std::string::npos);
    EXPECT_TRUE(none.ends_with("Upload-Offset: 4\r\n\r\n"));
}

}  // namespace
}  // namespace tarnbrook
