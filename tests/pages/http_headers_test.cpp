/*
 * Checks the HTTP response text that the page header functions build, mostly byte for byte: status
 * lines, the shared opening of server, connection and date lines, content types chosen from a
 * path's extension and a MimeTypes table, byte ranges, cache validators, redirects and error
 * answers. Where the exact layout matters the expected block is compared as one whole string.
 * Where only some lines matter the block is split with HeaderLines and checked by position. Every
 * builder gets the same fixed date text so outputs stay deterministic, while FormatHttpDate is
 * checked on its own against UTC moments built by Utc.
 */
#include "pages/http_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mime_types.h"

#include "tests/support/local_time.h"

namespace tarnbrook {
namespace {

// A fixed Date value passed to every builder so expected blocks can be written literally; it
// equals what the first FormatHttpDate case produces.
constexpr std::string_view kDate = "Mon, 3 Feb 2003 08:05:09 GMT";

// Fills the calendar fields through the test helper and converts them with timegm, which reads
// them as UTC, so the moments don't depend on the machine's time zone.
std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm t = testing::At(year, month, day, hour, minute, second);
    return timegm(&t);
}

// The header lines of a block, without their CR LF, up to the empty line.
std::vector<std::string> HeaderLines(std::string_view block) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t end = block.find("\r\n", pos);
        // Stops at the first empty line (end == pos), which is the blank line closing the headers,
        // or when no CR LF remains, so body text and an unterminated last line are never returned.
        if (end == std::string_view::npos || end == pos) break;
        lines.emplace_back(block.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// Expects the day of month without a leading zero but two-digit time fields, plus English day and
// month names; the cases include a leap day and moment 0.
TEST(FormatHttpDateTest, WritesUtcWithEnglishNames) {
    const struct {
        std::time_t moment;
        std::string_view text;
    } cases[] = {
        {Utc(2003, 2, 3, 8, 5, 9), "Mon, 3 Feb 2003 08:05:09 GMT"},
        {Utc(2003, 2, 14, 23, 59, 59), "Fri, 14 Feb 2003 23:59:59 GMT"},
        {Utc(2024, 7, 5, 0, 0, 0), "Fri, 5 Jul 2024 00:00:00 GMT"},
        {Utc(2024, 7, 15, 12, 30, 1), "Mon, 15 Jul 2024 12:30:01 GMT"},
        {Utc(2024, 2, 29, 6, 7, 8), "Thu, 29 Feb 2024 06:07:08 GMT"},
        {Utc(2038, 12, 31, 23, 0, 0), "Fri, 31 Dec 2038 23:00:00 GMT"},
        {0, "Thu, 1 Jan 1970 00:00:00 GMT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatHttpDate(c.moment), c.text);
    }
}

TEST(PageHeadersTest, BlocksForPagesAndStyleSheets) {
    // Page blocks end with the content type then the length, and the 404 variant changes only the
    // status line.
    EXPECT_EQ(BuildPageHeaders(10, kDate),
              "HTTP/1.1 200 OK\r\nServer: Tarnbrook\r\nConnection: close\r\nDate: Mon, 3 Feb 2003 "
              "08:05:09 GMT\r\n"
              "Content-Type: text/html; charset=utf-8\r\nContent-Length: 10\r\n\r\n");
    EXPECT_EQ(BuildPageHeaders(195, kDate, PageStatus::NotFound),
              "HTTP/1.1 404 Not Found\r\nServer: Tarnbrook\r\nConnection: close\r\nDate: Mon, 3 "
              "Feb 2003 08:05:09 "
              "GMT\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 195\r\n\r\n");
    // The largest unsigned 64-bit value shows the length is written with all its digits and no
    // narrowing.
    EXPECT_EQ(BuildStyleHeaders(18446744073709551615ULL, kDate),
              "HTTP/1.1 200 OK\r\nServer: Tarnbrook\r\nConnection: close\r\nDate: Mon, 3 Feb 2003 "
              "08:05:09 GMT\r\n"
              "Content-Type: text/css\r\nContent-Length: 18446744073709551615\r\n\r\n");
}

// Content-Length counts the bytes of the body, not its characters, so each multibyte UTF-8
// sequence adds more than one.
TEST(PageHeadersTest, WrapPageCountsBytes) {
    const struct {
        std::string_view body;
        std::string_view length;
    } cases[] = {
        {"", "Content-Length: 0"},
        {"0123456789", "Content-Length: 10"},
        {"caf\xC3\xA9", "Content-Length: 5"},  // é takes two bytes
        {"\xE2\x82\xAC", "Content-Length: 3"},
    };
    for (const auto& c : cases) {
        const std::string answer = WrapPage(c.body, kDate);
        // WrapPage must equal the page block for the body's byte size followed by the body itself,
        // and the length line must be the last header.
        EXPECT_EQ(answer, BuildPageHeaders(c.body.size(), kDate) + std::string(c.body));
        EXPECT_NE(answer.find(std::string(c.length) + "\r\n\r\n"), std::string::npos);
    }
    // rfind starting at position 0 can only match at the very start, so this checks the 404 status
    // line opens the answer.
    EXPECT_EQ(WrapPage("x", kDate, PageStatus::NotFound).rfind("HTTP/1.1 404 Not Found\r\n", 0),
              0u);
}

// The table maps only txt and json; gif, jpg, zip, css and html still get their types below
// without it, and unknown extensions fall back.
class FileHeadersTest : public ::testing::Test {
  protected:
    MimeTypes types_ = MimeTypes::Parse("text/plain txt\napplication/json json\n");
};

TEST_F(FileHeadersTest, WholeFileBlock) {
    // A whole file gets 200, its text type gains a charset, and Accept-Ranges comes just before
    // the length.
    EXPECT_EQ(BuildFileHeaders("/srv/share/notes.txt", 1000, std::nullopt, types_, kDate),
              "HTTP/1.1 200 OK\r\nServer: Tarnbrook\r\nConnection: close\r\nDate: Mon, 3 Feb 2003 "
              "08:05:09 GMT\r\n"
              "Content-Type: text/plain; charset=utf-8\r\nAccept-Ranges: bytes\r\nContent-Length: "
              "1000\r\n\r\n");
}

TEST_F(FileHeadersTest, PartialBlockNamesItsRange) {
    // A range gives 206 and Content-Range as first-last/total with both ends inclusive, so
    // 400..999 of 1000 sends 999 - 400 + 1 = 600 bytes; mp3 is not in the table and goes out as a
    // download attachment.
    EXPECT_EQ(BuildFileHeaders("/srv/share/song.mp3", 1000, ByteSpan{400, 999}, types_, kDate),
              "HTTP/1.1 206 Partial content\r\nServer: Tarnbrook\r\nConnection: close\r\n"
              "Date: Mon, 3 Feb 2003 08:05:09 GMT\r\n"
              "Content-Disposition: Attachment;filename=\"song.mp3\"\r\n"
              "Content-Type: application/download\r\nAccept-Ranges: bytes\r\n"
              "Content-Range: bytes 400-999/1000\r\nContent-Length: 600\r\n\r\n");
    // Positions past 4 GiB keep all their digits.
    const std::string big = BuildFileHeaders("/b.bin", 6000000000ULL,
                                             ByteSpan{5000000000ULL, 5000000099ULL}, types_, kDate);
    // Here 5000000099 - 5000000000 + 1 = 100, and positions above 32 bits are written without
    // truncation.
    EXPECT_NE(big.find("Content-Range: bytes 5000000000-5000000099/6000000000\r\n"
                       "Content-Length: 100\r\n"),
              std::string::npos);
}

// Extension matching ignores case and uses only the last dot of the file name, so a dotted
// directory doesn't count; a missing or empty extension falls back to octet-stream, and pdf or
// MPEG files get a disposition line before the download type.
TEST_F(FileHeadersTest, TypeLinesByExtension) {
    const struct {
        std::string_view path;
        std::vector<std::string> typeLines;
    } cases[] = {
        {"/s/a.gif", {"Content-Type: image/gif"}},
        {"/s/a.jpg", {"Content-Type: image/jpeg"}},
        {"/s/a.jpeg", {"Content-Type: image/jpeg"}},
        {"/s/a.zip", {"Content-Type: application/x-zip-compressed"}},
        {"/s/a.css", {"Content-Type: text/css"}},
        {"/s/a.htm", {"Content-Type: text/html"}},
        {"/s/a.html", {"Content-Type: text/html"}},
        {"/s/a.HTML", {"Content-Type: text/html"}},
        {"/s/a.txt", {"Content-Type: text/plain; charset=utf-8"}},
        {"/s/a.TXT", {"Content-Type: text/plain; charset=utf-8"}},
        {"/s/a.json", {"Content-Type: application/json"}},
        {"/s/a.xyz", {"Content-Type: application/octet-stream"}},
        {"/s/readme", {"Content-Type: application/octet-stream"}},
        {"/s/trailing.", {"Content-Type: application/octet-stream"}},
        {"/s/a.pdf",
         {"Content-Disposition: Attachment;filename=\"a.pdf\"",
          "Content-Type: application/download"}},
        {"/s/dir.v2/Movie.MPEG",
         {"Content-Disposition: Attachment;filename=\"Movie.MPEG\"",
          "Content-Type: application/download"}},
        {"song.mp3",
         {"Content-Disposition: Attachment;filename=\"song.mp3\"",
          "Content-Type: application/download"}},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines =
            HeaderLines(BuildFileHeaders(c.path, 7, std::nullopt, types_, kDate));
        // Status, server, connection, date, the type lines, Accept-Ranges,
        // Content-Length.
        ASSERT_EQ(lines.size(), 6 + c.typeLines.size()) << c.path;
        for (std::size_t i = 0; i < c.typeLines.size(); ++i) {
            // Type lines start at index 4, after status, server, connection and date.
            EXPECT_EQ(lines[4 + i], c.typeLines[i]) << c.path;
        }
        EXPECT_EQ(lines[4 + c.typeLines.size()], "Accept-Ranges: bytes") << c.path;
    }
}

// Plain printable ASCII names appear only quoted, with quote and backslash escaped; any other byte
// (non-ASCII, CR, LF, tab, DEL) becomes one underscore in the quoted name, and a filename*
// parameter with the percent-encoded UTF-8 name is added.
TEST_F(FileHeadersTest, DispositionQuotesAndEncodesTheName) {
    const struct {
        std::string_view name;
        std::string_view line;
    } cases[] = {
        {"My Song.mp3", "Content-Disposition: Attachment;filename=\"My Song.mp3\""},
        {"say \"hi\" \\o.wav",
         "Content-Disposition: Attachment;filename=\"say \\\"hi\\\" \\\\o.wav\""},
        {"Caf\xC3\xA9.mp3",
         "Content-Disposition: Attachment;filename=\"Caf__.mp3\";filename*=UTF-8''Caf%C3%A9.mp3"},
        {"a\r\nSet-Cookie: x=1.mp3",
         "Content-Disposition: Attachment;filename=\"a__Set-Cookie: x=1.mp3\";"
         "filename*=UTF-8''a%0D%0ASet-Cookie%3A%20x%3D1.mp3"},
        {"tab\t\x7F.doc",
         "Content-Disposition: Attachment;filename=\"tab__.doc\";filename*=UTF-8''tab%09%7F.doc"},
        {"!#$&+-.^_`|~ok.pdf", "Content-Disposition: Attachment;filename=\"!#$&+-.^_`|~ok.pdf\""},
    };
    for (const auto& c : cases) {
        const std::string block =
            BuildFileHeaders("/share/" + std::string(c.name), 1, std::nullopt, types_, kDate);
        const std::vector<std::string> lines = HeaderLines(block);
        // Eight lines: the four opening ones, the disposition, type, Accept-Ranges and length,
        // since every name here is sent as a download.
        ASSERT_EQ(lines.size(), 8u) << c.name;
        EXPECT_EQ(lines[4], c.line);
        for (const std::string& line : lines) {
            // No header may keep a stray CR or LF, so a line break in the name can't begin another
            // header.
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        }
    }
}

// Cache lines go after Content-Length, just before the closing blank line, and leave the rest of
// the block untouched.
TEST_F(FileHeadersTest, ValidatorsCloseTheBlock) {
    FileHeaderOptions options;
    options.cache = {"no-cache", "\"1f-3e8-5\"", "Sun, 6 Nov 1994 08:49:37 GMT"};
    // The classic block is unchanged before them.
    const std::string plain =
        BuildFileHeaders("/srv/share/song.mp3", 1000, ByteSpan{400, 999}, types_, kDate);
    EXPECT_EQ(
        BuildFileHeaders("/srv/share/song.mp3", 1000, ByteSpan{400, 999}, types_, kDate, options),
        plain.substr(0, plain.size() - 2) +
            "Cache-Control: no-cache\r\nETag: \"1f-3e8-5\"\r\n"
            "Last-Modified: Sun, 6 Nov 1994 08:49:37 GMT\r\n\r\n");
    // Without a date (modified this very second) there is no Last-Modified line.
    options.cache.lastModified.clear();
    const std::vector<std::string> lines =
        HeaderLines(BuildFileHeaders("/s/a.txt", 7, std::nullopt, types_, kDate, options));
    // Nine lines: the seven of a text file block plus Cache-Control and ETag at indexes 7 and 8.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[7], "Cache-Control: no-cache");
    EXPECT_EQ(lines[8], "ETag: \"1f-3e8-5\"");
}

// With modern set, types a browser can show (images, audio, video, pdf, text) get an inline
// disposition with both name forms and their real type, while other types keep the classic lines;
// saveAs turns the disposition into attachment and keeps the table's real type instead of the
// download type.
TEST_F(FileHeadersTest, ModernPagesPreviewWhatBrowsersShow) {
    const MimeTypes types = MimeTypes::Parse(
        "text/plain txt\naudio/mpeg mp3\nvideo/mp4 mp4\napplication/pdf pdf\nimage/png png\n"
        "application/msword doc\napplication/x-tar tar\n");
    const struct {
        std::string_view path;
        bool saveAs;
        std::vector<std::string> typeLines;
    } cases[] = {
        {"/s/a.png",
         false,
         {"Content-Disposition: inline; filename=\"a.png\"; filename*=UTF-8''a.png",
          "Content-Type: image/png"}},
        {"/s/a.gif",
         false,
         {"Content-Disposition: inline; filename=\"a.gif\"; filename*=UTF-8''a.gif",
          "Content-Type: image/gif"}},
        {"/s/Song.MP3",
         false,
         {"Content-Disposition: inline; filename=\"Song.MP3\"; filename*=UTF-8''Song.MP3",
          "Content-Type: audio/mpeg"}},
        {"/s/clip.mp4",
         false,
         {"Content-Disposition: inline; filename=\"clip.mp4\"; filename*=UTF-8''clip.mp4",
          "Content-Type: video/mp4"}},
        {"/s/a.pdf",
         false,
         {"Content-Disposition: inline; filename=\"a.pdf\"; filename*=UTF-8''a.pdf",
          "Content-Type: application/pdf"}},
        {"/s/notes.txt",
         false,
         {"Content-Disposition: inline; filename=\"notes.txt\"; filename*=UTF-8''notes.txt",
          "Content-Type: text/plain; charset=utf-8"}},
        // Everything else as the classic pages send it.
        {"/s/a.doc",
         false,
         {"Content-Disposition: Attachment;filename=\"a.doc\"",
          "Content-Type: application/download"}},
        {"/s/a.tar", false, {"Content-Type: application/x-tar"}},
        {"/s/a.html", false, {"Content-Type: text/html"}},
        {"/s/a.css", false, {"Content-Type: text/css"}},
        {"/s/noext", false, {"Content-Type: application/octet-stream"}},
        // "?download": always saved, under its real type.
        {"/s/a.png",
         true,
         {"Content-Disposition: attachment; filename=\"a.png\"; filename*=UTF-8''a.png",
          "Content-Type: image/png"}},
        {"/s/a.pdf",
         true,
         {"Content-Disposition: attachment; filename=\"a.pdf\"; filename*=UTF-8''a.pdf",
          "Content-Type: application/pdf"}},
        {"/s/a.doc",
         true,
         {"Content-Disposition: attachment; filename=\"a.doc\"; filename*=UTF-8''a.doc",
          "Content-Type: application/msword"}},
        {"/s/a.html",
         true,
         {"Content-Disposition: attachment; filename=\"a.html\"; filename*=UTF-8''a.html",
          "Content-Type: text/html"}},
    };
    for (const auto& c : cases) {
        FileHeaderOptions options;
        options.modern = true;
        options.saveAs = c.saveAs;
        const std::vector<std::string> lines =
            HeaderLines(BuildFileHeaders(c.path, 7, std::nullopt, types, kDate, options));
        ASSERT_EQ(lines.size(), 6 + c.typeLines.size()) << c.path << " " << c.saveAs;
        for (std::size_t i = 0; i < c.typeLines.size(); ++i) {
            EXPECT_EQ(lines[4 + i], c.typeLines[i]) << c.path << " " << c.saveAs;
        }
    }
    // The classic pages leave "?download" alone.
    FileHeaderOptions classic;
    classic.saveAs = true;
    // Without modern, saveAs has no effect, so the block equals the one built with default
    // options.
    EXPECT_EQ(BuildFileHeaders("/s/a.png", 7, std::nullopt, types, kDate, classic),
              BuildFileHeaders("/s/a.png", 7, std::nullopt, types, kDate));
}

// Modern names always carry both forms: the quoted one turns each multibyte UTF-8 sequence, quote,
// backslash, percent sign, CR and LF into an underscore but keeps spaces and semicolons, while
// filename* percent-encodes those and also spaces, colons, equals signs and semicolons.
TEST_F(FileHeadersTest, ModernDispositionKeepsEveryNameInOneLine) {
    const struct {
        std::string_view name;
        std::string_view line;
    } cases[] = {
        {"My Photo.gif",
         "Content-Disposition: inline; filename=\"My Photo.gif\"; filename*=UTF-8''My%20Photo.gif"},
        {"Caf\xC3\xA9 \xE2\x82\xAC.gif",
         "Content-Disposition: inline; filename=\"Caf_ _.gif\"; "
         "filename*=UTF-8''Caf%C3%A9%20%E2%82%AC.gif"},
        {"say \"hi\" \\o 100%.gif",
         "Content-Disposition: inline; filename=\"say _hi_ _o 100_.gif\"; "
         "filename*=UTF-8''say%20%22hi%22%20%5Co%20100%25.gif"},
        {"a\r\nSet-Cookie: x=1;.gif",
         "Content-Disposition: inline; filename=\"a__Set-Cookie: x=1;.gif\"; "
         "filename*=UTF-8''a%0D%0ASet-Cookie%3A%20x%3D1%3B.gif"},
    };
    FileHeaderOptions options;
    options.modern = true;
    for (const auto& c : cases) {
        const std::vector<std::string> lines = HeaderLines(BuildFileHeaders(
            "/share/" + std::string(c.name), 1, std::nullopt, types_, kDate, options));
        ASSERT_EQ(lines.size(), 8u) << c.name;
        EXPECT_EQ(lines[4], c.line);
    }
}

// An empty field gives no line; the other fields appear as Cache-Control, ETag, Last-Modified in
// that order, each ended with CR LF, and all-empty input gives empty text.
TEST(CacheHeadersTest, LinesInAFixedOrderEmptyOnesLeftOut) {
    EXPECT_EQ(CacheHeaderLines({}), "");
    EXPECT_EQ(CacheHeaderLines({"public, max-age=86400", "\"abc\"", ""}),
              "Cache-Control: public, max-age=86400\r\nETag: \"abc\"\r\n");
    EXPECT_EQ(CacheHeaderLines({"", "W/\"x\"", "Sun, 6 Nov 1994 08:49:37 GMT"}),
              "ETag: W/\"x\"\r\nLast-Modified: Sun, 6 Nov 1994 08:49:37 GMT\r\n");
}

// A 304 block has the opening lines then the cache lines, with no content type or length and no
// body.
TEST(CacheHeadersTest, NotModifiedHasNoBody) {
    EXPECT_EQ(BuildNotModified({"no-cache", "\"1-2-3\"", "Sun, 6 Nov 1994 08:49:37 GMT"}, kDate),
              "HTTP/1.1 304 Not Modified\r\nServer: Tarnbrook\r\nConnection: close\r\n"
              "Date: Mon, 3 Feb 2003 08:05:09 GMT\r\nCache-Control: no-cache\r\n"
              "ETag: \"1-2-3\"\r\nLast-Modified: Sun, 6 Nov 1994 08:49:37 GMT\r\n\r\n");
    EXPECT_EQ(BuildNotModified({"", "\"t\"", ""}, kDate),
              "HTTP/1.1 304 Not Modified\r\nServer: Tarnbrook\r\nConnection: close\r\n"
              "Date: Mon, 3 Feb 2003 08:05:09 GMT\r\nETag: \"t\"\r\n\r\n");
}

// Lines are inserted before the first blank line only, so a later CR LF CR LF inside the body is
// left alone; text with no blank line comes back unchanged, and adding empty text changes nothing.
TEST(CacheHeadersTest, LinesGoAtTheEndOfTheHeaderBlock) {
    const std::string lines = "ETag: \"t\"\r\n";
    const struct {
        std::string_view answer;
        std::string_view result;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nA: 1\r\n\r\nbody\r\n\r\nmore",
         "HTTP/1.1 200 OK\r\nA: 1\r\nETag: \"t\"\r\n\r\nbody\r\n\r\nmore"},
        {"HTTP/1.1 200 OK\r\nA: 1\r\n\r\n", "HTTP/1.1 200 OK\r\nA: 1\r\nETag: \"t\"\r\n\r\n"},
        {"no header block", "no header block"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddHeaderLines(c.answer, lines), c.result) << c.answer;
    }
    const std::string page = WrapPage("<p>", kDate);
    EXPECT_EQ(AddHeaderLines(page, ""), page);
}

// Only the Date line is replaced; every other byte of the block stays the same.
TEST(CacheHeadersTest, WithDateReplacesOnlyTheDateLine) {
    const std::string block = BuildStyleHeaders(194, kDate);
    const std::string later = WithDate(block, "Tue, 4 Feb 2003 00:00:00 GMT");
    EXPECT_EQ(later, BuildStyleHeaders(194, "Tue, 4 Feb 2003 00:00:00 GMT"));
    // No Date line in the header block: unchanged, also when a body holds one.
    const std::string_view bare = "HTTP/1.1 200 OK\r\nA: 1\r\n\r\n\r\nDate: x\r\n";
    // The Date line after the blank line belongs to the body, so the search ends at the end of the
    // headers.
    EXPECT_EQ(WithDate(bare, "now"), bare);
}

TEST(RangeNotSatisfiableTest, ExactBlock) {
    EXPECT_EQ(BuildRangeNotSatisfiable(1000, kDate),
              "HTTP/1.1 416 Range Not Satisfiable\r\nServer: Tarnbrook\r\nConnection: close\r\n"
              "Date: Mon, 3 Feb 2003 08:05:09 GMT\r\nContent-Range: bytes */1000\r\n"
              "Content-Length: 0\r\n\r\n");
}

// The head is cut at the first blank line, Content-Length must equal the size of what follows, and
// Retry-After comes last among the headers.
TEST(ServiceUnavailableTest, AsksToComeBackAndCloses) {
    const std::string answer = BuildServiceUnavailable(kDate);
    const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 4);
    const std::string body = answer.substr(head.size());
    EXPECT_EQ(head,
              "HTTP/1.1 503 Service Unavailable\r\nServer: Tarnbrook\r\nConnection: close\r\n"
              "Date: Mon, 3 Feb 2003 08:05:09 GMT\r\nContent-Type: text/html; charset=utf-8\r\n"
              "Content-Length: " +
                  std::to_string(body.size()) + "\r\nRetry-After: 2\r\n\r\n");
    EXPECT_NE(body.find("Service Unavailable"), std::string::npos);
}

// Redirects order their headers differently from the other blocks: length, type and Location
// first, then server and connection, with Date last.
TEST(RedirectTest, ExactAnswer) {
    const std::string body =
        "<head><title>Document Moved</title></head><body><h1>Object Moved</h1>This document may "
        "be found <a HREF=\"/music/\">here</a></body>";
    EXPECT_EQ(BuildRedirect("/music/", kDate),
              "HTTP/1.1 301 Moved Permanently\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nContent-Type: text/html; charset=utf-8\r\nLocation: /music/\r\nServer: "
                  "Tarnbrook\r\nConnection: close\r\n"
                  "Date: Mon, 3 Feb 2003 08:05:09 GMT\r\n\r\n" +
                  body);
}

TEST(RedirectTest, HostileLocationIsEncoded) {
    // Space, CR, LF, colon, quote, angle brackets and non-ASCII bytes are percent-encoded while
    // slashes stay, and the same encoded text goes into both Location and the link.
    const std::string answer = BuildRedirect("/my docs\r\nX: \"\xC3\xA9<b>/", kDate);
    const std::string encoded = "/my%20docs%0D%0AX%3A%20%22%C3%A9%3Cb%3E/";
    const std::vector<std::string> lines = HeaderLines(answer);
    // Seven lines, with Location at index 3 after the status, length and type lines.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[3], "Location: " + encoded);
    const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
    EXPECT_NE(body.find("<a HREF=\"" + encoded + "\">here</a>"), std::string::npos);
    // The length must count the body that holds the encoded link, which is longer than the raw
    // path.
    EXPECT_EQ(lines[1], "Content-Length: " + std::to_string(body.size()));
}

// Surrounding spaces and one leading dot are removed and case is ignored; two dots, nothing left
// after trimming, or an unknown extension all give empty text.
TEST(LookupContentTypeTest, TrimsAndDropsTheDot) {
    const MimeTypes types = MimeTypes::Parse("text/plain txt\n");
    const struct {
        std::string_view extension;
        std::string_view type;
    } cases[] = {
        {"txt", "text/plain"},
        {".txt", "text/plain"},
        {"  .txt ", "text/plain"},
        {"TXT", "text/plain"},
        {"..txt", ""},
        {"", ""},
        {".", ""},
        {"   ", ""},
        {"xyz", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LookupContentType(c.extension, types), c.type) << '"' << c.extension << '"';
    }
}

}  // namespace
}  // namespace tarnbrook
