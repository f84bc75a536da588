/*
 * Pins down the pure text functions that read a request. NormalizeRequestPath turns a target into
 * a path or refuses it, and UrlDecode undoes escapes. ExtractTarget, ExtractHost, ExtractRange and
 * ExtractConditions read the request line and the headers, the query helpers split off and search
 * the query, and AssessRequest decides whether the header block has ended or the request has grown
 * too large. Most tests are tables of input and expected result checked in one loop, with the
 * input streamed after each check so that a failing row names itself.
 */
#include "server/request_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnbrook {
namespace {

using namespace std::string_literals;

// Each target maps to the path NormalizeRequestPath returns, or to nullopt where it refuses.
TEST(NormalizeRequestPathTest, CleansTargets) {
    struct Case {
        std::string target;
        std::optional<std::string> path;
    };
    // The query is cut at the first literal "?" before decoding, so an escaped "%3F" stays part of
    // the name. ".." is checked on components after decoding, so "%2e%2e" or "..%2f" cannot slip
    // past. Escapes that decode to a zero byte, such as "%zz" or a lone "%", are refused through
    // the zero-byte rule.
    const std::vector<Case> cases = {
        // Letter case is kept, before and after decoding; "+" stays a plus.
        {"/My%20File.TXT", "/My File.TXT"},
        {"/a+b", "/a+b"},
        {"/%2B", "/+"},
        {"/%41bc", "/Abc"},
        {"/%C3%89t%c3%a9.txt", "/\xC3\x89t\xC3\xA9.txt"},
        {"/\xC3\x89T\xC3\x89", "/\xC3\x89T\xC3\x89"},
        {"/index.htm?x=1", "/index.htm"},
        {"/a%3Fb?c", "/a?b"},
        {"/100%25.txt", "/100%.txt"},
        {"/%23hash", "/#hash"},
        // Only a whole ".." component is refused; dots inside or at the end
        // of a name, and backslashes, are parts of names.
        {"/a..b.txt", "/a..b.txt"},
        {"/x.", "/x."},
        {"/x..", "/x.."},
        {"/...", "/..."},
        {"/a/.../b", "/a/.../b"},
        {"/....//secret.txt", "/....//secret.txt"},
        {"/a\\b", "/a\\b"},
        {"/..\\secret.txt", "/..\\secret.txt"},
        {"/%5c/secret.txt", "/\\/secret.txt"},
        {"/a/../b", std::nullopt},
        {"/a/..", std::nullopt},
        {"/../secret.txt", std::nullopt},
        {"/%2e%2e/secret.txt", std::nullopt},
        {"/%2E%2E/secret.txt", std::nullopt},
        {"/.%2E/secret.txt", std::nullopt},
        {"/..%2fsecret.txt", std::nullopt},
        {"/b/..%2F..%2Fsecret.txt", std::nullopt},
        {"..", std::nullopt},
        // A "." component names the folder it stands in.
        {"/docs/.", "/docs/"},
        {"/docs/./", "/docs/"},
        {"/./z.txt", "/z.txt"},
        {"/.", "/"},
        {".", ""},
        {"/.//x", std::nullopt},  // would begin with "//"
        {"//x", std::nullopt},
        {"//", "//"},
        {"/", "/"},
        {"", ""},
        {"x", "x"},
        // Absolute targets (scheme in any case); the host is not part of the path.
        {"http://host/files/x.zip", "/files/x.zip"},
        {"HTTP://Host.Example:8080/Files/X.zip?q=1", "/Files/X.zip"},
        {"http://host", "/"},
        {"https://host/files/x.zip", "/files/x.zip"},
        {"https://host", "/"},
        {"https://host/", "/"},
        {"http://x/../secret.txt", std::nullopt},
        // What is left of an absolute target may not begin with "//" either:
        // a redirect to it would lead to another host.
        {"http://h//x", std::nullopt},
        {"https://h//x/y", std::nullopt},
        {"http://h//", "//"},
        // A zero byte in the decoded path is never a file name.
        {"/a%00b", std::nullopt},
        {"/a%zzb", std::nullopt},
        {"/a%", std::nullopt},
        {"/a%4", "/a\x04"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeRequestPath(c.target), c.path) << "target: " << c.target;
    }
}

// In both spellings, "." components still collapse, so "/x+/./y+" becomes "/x+/y+", and the query
// is cut before any "+" is changed, so "q=a+b" plays no part. A "+" that comes from "%2B" stays a
// plus even in the Blank spelling.
TEST(NormalizeRequestPathTest, PlusAsBlankKeepsTheComponentsInLine) {
    // The lookup's second spelling: only a "+" written as such becomes a
    // blank, and the path keeps its length and separators.
    const struct {
        const char* target;
        const char* plus;
        const char* blanks;
    } cases[] = {
        {"/with+space+plus.txt", "/with+space+plus.txt", "/with space plus.txt"},
        {"/A%2Bb+c/d+e", "/A+b+c/d+e", "/A+b c/d e"},
        {"/x+/./y+?q=a+b", "/x+/y+", "/x /y "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeRequestPath(c.target, PlusSign::Plus), c.plus) << c.target;
        EXPECT_EQ(NormalizeRequestPath(c.target, PlusSign::Blank), c.blanks) << c.target;
    }
}

// By default UrlDecode turns "+" into a blank. An escape whose next two characters are not both
// hex becomes a zero byte and still uses up those two characters, so "%4g1" gives a zero byte and
// then "1".
TEST(UrlDecodeTest, DecodesEscapesAndPlus) {
    struct Case {
        std::string text;
        std::string decoded;
    };
    // The `s` suffix keeps embedded zero bytes in the expected strings. Splitting "\0" and "1"
    // into two literals keeps the compiler from reading them as one octal escape.
    const std::vector<Case> cases = {
        {"a+b", "a b"},
        {"%2B", "+"},
        {"%41%6a", "Aj"},
        {"%20%2b+", " + "},
        {"%zz", "\0"s},
        {"%4g1",
         "\0"
         "1"s},
        {"%%41",
         "\0"
         "1"s},
        {"100%", "100\0"s},
        {"%4", "\x04"},
        {"%C3%A9", "\xC3\xA9"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlDecode(c.text), c.decoded) << "text: " << c.text;
    }
    // In a path a "+" is itself; escapes decode the same.
    EXPECT_EQ(UrlDecode("a+b%2B%20c", PlusSign::Plus), "a+b+ c");
}

// The target is what lies between the first blank and the next one. Without that second blank, as
// in "GET /x", the result is empty rather than the rest of the line.
TEST(ExtractTargetTest, TakesTheSecondWord) {
    struct Case {
        std::string text;
        std::string target;
    };
    const std::vector<Case> cases = {
        {"GET /x HTTP/1.1\r\n\r\n", "/x"},
        {"GET /a?b=1 HTTP/1.1\r\n", "/a?b=1"},
        {"GET /x", ""},
        {"GET", ""},
        {"GET  HTTP/1.1", ""},
        {"", ""},
        // Only blanks separate words: a request line without a version runs into the headers.
        {"GET /x\r\nHost: a\r\n", "/x\r\nHost:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractTarget(c.text), c.target) << "text: " << c.text;
    }
}

// A Host header counts only at the start of a line after the request line, so a text that begins
// with "Host:" yields nothing. A longer name such as "X-Host", "abcHost" or "X-Forwarded-Host" is
// another header. The value is trimmed of blanks, ends at CR, LF or the end of the text, and may
// be empty.
TEST(ExtractHostTest, ReadsTheHostLine) {
    struct Case {
        std::string text;
        std::string host;
    };
    const std::vector<Case> cases = {
        {"GET / HTTP/1.1\r\nHost: example.com\r\n\r\n", "example.com"},
        {"GET / HTTP/1.1\r\nHost:   127.0.0.1:80  \r\n\r\n", "127.0.0.1:80"},
        // The name matches whole, in any letter case.
        {"GET / HTTP/1.1\r\nhost: example.com\r\n\r\n", "example.com"},
        {"GET / HTTP/1.1\r\nHOST: example.com\r\n\r\n", "example.com"},
        {"GET / HTTP/1.1\r\nX-Host: evil\r\nHost: example.com\r\n\r\n", "example.com"},
        {"GET / HTTP/1.1\r\nX-Forwarded-Host: 127.0.0.1\r\n\r\n", ""},
        {"GET / HTTP/1.1\r\nHost: example.com", "example.com"},
        {"GET / HTTP/1.1\r\nHost: example.com\n\n", "example.com"},
        {"GET / HTTP/1.0\nHost: 127.0.0.1\nX: y\r\n", "127.0.0.1"},  // ends at the LF
        {"GET / HTTP/1.1\r\nHost: \r\n", ""},
        {"GET / HTTP/1.1\r\nHost:  \r\n", ""},
        {"Host: example.com\r\n", ""},
        {"abcHost: x\r\n", ""},
        {"GET / HTTP/1.1\r\nabcdHost: x\r\n", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractHost(c.text), c.host) << "text: " << c.text;
    }
}

// The unit "bytes" and the header name match in any letter case, blanks around the numbers are
// allowed, and values beyond 32 bits are kept. Several ranges collapse into one that runs from the
// first start to the end. An end that cannot be read leaves the range open. The suffix form sets
// the third value and leaves the start at 0. Missing or signed numbers, an end before the start,
// an overflowing start or another unit refuse the header.
TEST(ExtractRangeTest, ReadsTheFirstRange) {
    struct Case {
        std::string header;
        std::optional<RangeRequest> range;
    };
    const std::vector<Case> cases = {
        {"Range: bytes=500-999", RangeRequest{500, 999, std::nullopt}},
        {"Range: bytes=0-", RangeRequest{0, std::nullopt, std::nullopt}},
        {"Range: bytes=1-", RangeRequest{1, std::nullopt, std::nullopt}},
        {"Range: bytes=0-99", RangeRequest{0, 99, std::nullopt}},
        {"Range: bytes=100-", RangeRequest{100, std::nullopt, std::nullopt}},
        {"Range: bytes=5-5", RangeRequest{5, 5, std::nullopt}},
        {"range: BYTES=7-9", RangeRequest{7, 9, std::nullopt}},
        {"Range: bytes= 500 - 999 ", RangeRequest{500, 999, std::nullopt}},
        {"Range: bytes=5000000000-6000000000",
         RangeRequest{5000000000ULL, 6000000000ULL, std::nullopt}},
        // Several ranges: from the first offset to the end.
        {"Range: bytes=0-1,5-6", RangeRequest{0, std::nullopt, std::nullopt}},
        {"Range: bytes=10-20, 30-40", RangeRequest{10, std::nullopt, std::nullopt}},
        // An unreadable end leaves the range open.
        {"Range: bytes=500-abc", RangeRequest{500, std::nullopt, std::nullopt}},
        {"Range: bytes=500-99999999999999999999999", RangeRequest{500, std::nullopt, std::nullopt}},
        // The suffix form: the last N bytes.
        {"Range: bytes=-500", RangeRequest{0, std::nullopt, 500}},
        {"Range: bytes=-0", RangeRequest{0, std::nullopt, 0}},
        {"Range: bytes=-5,0-1", RangeRequest{0, std::nullopt, 5}},
        // Ignored.
        {"X-Range: bytes=2-5", std::nullopt},
        {"Ranges: bytes=2-5", std::nullopt},
        {"Range: bytes=-", std::nullopt},
        {"Range: bytes=abc-", std::nullopt},
        {"Range: bytes=5-3", std::nullopt},
        {"Range: bytes=+5-", std::nullopt},
        {"Range: bytes=99999999999999999999999-", std::nullopt},
        {"Range: items=1-2", std::nullopt},
        {"X-Other: 1", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each header is placed as a later line of a full request, between Host and the blank
        // line, so the line-start and line-end rules apply to it.
        const std::string request = "GET /f HTTP/1.1\r\nHost: h\r\n" + c.header + "\r\n\r\n";
        EXPECT_EQ(ExtractRange(request), c.range) << "header: " << c.header;
    }
}

TEST(ExtractRangeTest, OffsetWithoutDashOnItsLineIsIgnored) {
    // The search for "-" must not borrow one from a later header line.
    EXPECT_EQ(ExtractRange("GET / HTTP/1.1\r\nRange: bytes=500\r\nUser-Agent: x\r\n\r\n"),
              std::nullopt);
    // With no line end at all, an offset without a dash is still refused.
    EXPECT_EQ(ExtractRange("GET / HTTP/1.1\r\nRange: bytes=500"), std::nullopt);
    // The end stops at the line end even without a following header.
    EXPECT_EQ(ExtractRange("GET / HTTP/1.1\r\nRange: bytes=1-2"),
              (RangeRequest{1, 2, std::nullopt}));
}

// StripQuery keeps everything before the first "?", and QueryOf everything after it, later "?"
// included. Both a missing "?" and a trailing "?" give an empty query, so an empty QueryOf cannot
// tell the two apart.
TEST(QueryTest, SplitsAtTheFirstQuestionMark) {
    EXPECT_EQ(StripQuery("/index.htm?x=1?y"), "/index.htm");
    EXPECT_EQ(QueryOf("/index.htm?x=1?y"), "x=1?y");
    EXPECT_EQ(StripQuery("/index.htm"), "/index.htm");
    EXPECT_EQ(QueryOf("/index.htm"), "");
    EXPECT_EQ(StripQuery("?"), "");
    EXPECT_EQ(QueryOf("/a?"), "");
}

// A field matches when its name, up to "=" or the next "&", equals the given name exactly and in
// the same letter case. Empty fields from repeated "&" are passed over. The name is not decoded,
// so "download%3D" is another name, and a value equal to the name does not count.
TEST(QueryTest, FindsAFieldByItsWholeName) {
    const struct {
        std::string_view query;
        bool hasDownload;
    } cases[] = {
        {"download", true},
        {"download=", true},
        {"download=1", true},
        {"a=1&download", true},
        {"download&a=1", true},
        {"&&download&&", true},
        {"", false},
        {"downloads", false},
        {"xdownload", false},
        {"a=download", false},
        {"Download", false},
        {"download%3D", false},
        {"a=1&b=download", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QueryHasField(c.query, "download"), c.hasDownload) << '"' << c.query << '"';
    }
}

// A default RequestConditions is what a request with none of the three headers gives, so equality
// with `none` means nothing was found. Names match in any letter case, and each value is trimmed
// of blanks on both sides.
TEST(ConditionsTest, ReadsTheConditionalHeaders) {
    const RequestConditions none;
    EXPECT_EQ(ExtractConditions("GET / HTTP/1.1\r\nHost: h\r\n\r\n"), none);
    const RequestConditions all = ExtractConditions(
        "GET /f HTTP/1.1\r\nif-none-match: \"a\", W/\"b\"\r\nIf-Modified-Since:  Sun, 06 Nov 1994 "
        "08:49:37 GMT \r\nIF-RANGE: \"a\"\r\n\r\n");
    EXPECT_EQ(all.ifNoneMatch, "\"a\", W/\"b\"");
    EXPECT_EQ(all.ifModifiedSince, "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(all.ifRange, "\"a\"");
    // Names match whole; a longer name is another header.
    EXPECT_EQ(ExtractConditions("GET / HTTP/1.1\r\nX-If-None-Match: \"a\"\r\nIf-Ranges: x\r\n\r\n"),
              none);
    // ParseRequest hands them on with the path and the range.
    const ParsedRequest request =
        ParseRequest("GET /f HTTP/1.1\r\nHost: h\r\nRange: bytes=5-\r\nIf-Range: \"t\"\r\n\r\n");
    EXPECT_EQ(request.conditions.ifRange, "\"t\"");
    EXPECT_EQ(request.range, (RangeRequest{5, std::nullopt, std::nullopt}));
}

// JoinedHeaderValues collects every line of the named header, in any letter case and in order, and
// joins their values with ", ". An empty last line therefore leaves a trailing ", ". It gives
// nullopt only when no line has the name.
TEST(ConditionsTest, ListLinesAreJoined) {
    const std::string block =
        "GET / HTTP/1.1\r\nIf-None-Match: \"a\"\r\nHost: h\r\nif-none-match: \"b\", \"c\"\r\n"
        "If-None-Match:\r\n\r\n";
    EXPECT_EQ(JoinedHeaderValues(block, "If-None-Match"), "\"a\", \"b\", \"c\", ");
    // ExtractConditions uses the joined form for If-None-Match, so a tag on a later line is still
    // seen.
    EXPECT_EQ(ExtractConditions(block).ifNoneMatch, "\"a\", \"b\", \"c\", ");
    EXPECT_EQ(JoinedHeaderValues(block, "If-Match"), std::nullopt);
    // The single-value reader still takes the first line.
    EXPECT_EQ(HeaderValue(block, "If-None-Match"), "\"a\"");
}

// A request of exactly `size` bytes whose header block ends with `ending`.
std::string RequestOfSize(std::size_t size, std::string_view ending = "\r\n\r\n",
                          std::string_view start = "GET / HTTP/1.1\r\nX: ") {
    // Precondition: start and ending fit within size. With an ending of "a" the text never gets
    // its blank line, which lets a row hit a guard without completing.
    std::string text(start);
    text.append(size - text.size() - ending.size(), 'a');
    text.append(ending);
    return text;
}

// headerEnd counts the bytes up to and including the blank line; in the rows that are not Complete
// it reads 0. For example, "GET / HTTP/1.0\n" (15 bytes) plus "Host: a\n" (8) plus "\n" gives 24.
// A block ending exactly at kRequestSizeLimit is Complete even with more bytes after it, while the
// same text one byte longer is TooLong.
TEST(AssessRequestTest, CompleteWhenTheHeaderBlockEnds) {
    struct Case {
        std::string received;
        RequestProgress progress;
        std::size_t headerEnd;
    };
    const std::string get = "GET / HTTP/1.1\r\nHost: a\r\n";
    const std::vector<Case> cases = {
        {"", RequestProgress::NeedMore, 0},
        {get, RequestProgress::NeedMore, 0},
        {get + "\r", RequestProgress::NeedMore, 0},
        {get + "\r\n", RequestProgress::Complete, get.size() + 2},
        {get + "\r\nbody", RequestProgress::Complete, get.size() + 2},
        {"GET / HTTP/1.0\n\n", RequestProgress::Complete, 16},
        {"GET / HTTP/1.0\nHost: a\n\nrest", RequestProgress::Complete, 24},
        {"GET / HTTP/1.0\r\n\n", RequestProgress::Complete, 17},
        {RequestOfSize(kRequestSizeLimit), RequestProgress::Complete, kRequestSizeLimit},
        {RequestOfSize(kRequestSizeLimit) + "more", RequestProgress::Complete, kRequestSizeLimit},
        {RequestOfSize(kRequestSizeLimit, "\n\n"), RequestProgress::Complete, kRequestSizeLimit},
        {RequestOfSize(kRequestSizeLimit, "a"), RequestProgress::NeedMore, 0},
        {RequestOfSize(kRequestSizeLimit + 1, "a"), RequestProgress::TooLong, 0},
        {RequestOfSize(kRequestSizeLimit + 1), RequestProgress::TooLong, 0},
    };
    for (const auto& c : cases) {
        std::size_t headerEnd = 0;
        EXPECT_EQ(AssessRequest(c.received, &headerEnd), c.progress)
            << "size " << c.received.size() << ": " << c.received.substr(0, 40);
        EXPECT_EQ(headerEnd, c.headerEnd) << c.received.substr(0, 40);
    }
}

// Every proper prefix, including one ending in "\r\n\r", is NeedMore. Only the full text is
// Complete, with headerEnd equal to its length.
TEST(AssessRequestTest, ArrivesInPieces) {
    const std::string request = "GET /x HTTP/1.1\r\nHost: a\r\n\r\n";
    for (std::size_t cut = 0; cut < request.size(); ++cut) {
        EXPECT_EQ(AssessRequest(request.substr(0, cut)), RequestProgress::NeedMore) << cut;
    }
    std::size_t headerEnd = 0;
    EXPECT_EQ(AssessRequest(request, &headerEnd), RequestProgress::Complete);
    EXPECT_EQ(headerEnd, request.size());
}

// A POST to "/Upload2.HTM" may grow to kUploadRequestSizeLimit before its block ends, while
// "/upload3.htm" at 100000 bytes is already TooLong under the plain guard. At the upload guard a
// finished block is Complete and an unfinished one needs more. One byte past the guard is TooLong,
// with or without the blank line.
TEST(AssessRequestTest, UploadIsReadOnUpToItsCap) {
    constexpr std::string_view upload = "POST /Upload2.HTM HTTP/1.1\r\nX: ";
    constexpr std::string_view other = "POST /upload3.htm HTTP/1.1\r\nX: ";
    const std::size_t big = 100000;
    EXPECT_EQ(AssessRequest(RequestOfSize(big, "a", upload)), RequestProgress::NeedMore);
    EXPECT_EQ(AssessRequest(RequestOfSize(big, "a", other)), RequestProgress::TooLong);

    std::size_t headerEnd = 0;
    EXPECT_EQ(AssessRequest(RequestOfSize(big, "\r\n\r\n", upload), &headerEnd),
              RequestProgress::Complete);
    EXPECT_EQ(headerEnd, big);

    EXPECT_EQ(AssessRequest(RequestOfSize(kUploadRequestSizeLimit, "\r\n\r\n", upload)),
              RequestProgress::Complete);
    EXPECT_EQ(AssessRequest(RequestOfSize(kUploadRequestSizeLimit, "a", upload)),
              RequestProgress::NeedMore);
    EXPECT_EQ(AssessRequest(RequestOfSize(kUploadRequestSizeLimit + 1, "a", upload)),
              RequestProgress::TooLong);
    EXPECT_EQ(AssessRequest(RequestOfSize(kUploadRequestSizeLimit + 1, "\r\n\r\n", upload)),
              RequestProgress::TooLong);
}

}  // namespace
}  // namespace tarnbrook
