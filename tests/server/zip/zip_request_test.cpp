/*
 * Checks by example the helpers that turn a folder request into a ZIP download. IsZipQuery decides
 * whether the query asks for an archive, and HasHiddenComponent spots dot-named path parts.
 * ZipFolderName and ZipDispositionLine name the archive, BuildZipHeaders writes whole and ranged
 * answer heads, and ZipCrcCache keeps computed CRCs up to a fixed count.
 */
#include "server/zip/zip_request.h"

#include <gtest/gtest.h>

#include "server/zip/zip_crc_cache.h"
#include "server/zip/zip_headers.h"

namespace tarnbrook {
namespace {

// Only "zip" in any letter case counts, and the query is not percent-decoded or trimmed, so
// "%7Aip" and " zip" do not ask for an archive.
TEST(ZipRequestTest, OnlyZipAsTheWholeQueryAsksForAnArchive) {
    const struct {
        const char* query;
        bool zip;
    } cases[] = {{"zip", true},    {"ZIP", true},    {"Zip", true},    {"", false},
                 {"zip=1", false}, {"a&zip", false}, {"zip&a", false}, {"zipper", false},
                 {"%7Aip", false}, {" zip", false}};
    for (const auto& c : cases) EXPECT_EQ(IsZipQuery(c.query), c.zip) << c.query;
}

// Only a component beginning with a dot counts: "a.b/" does not, while "a/b/." does. An empty
// component from "//" does not count either.
TEST(ZipRequestTest, HiddenComponents) {
    const struct {
        const char* rel;
        bool hidden;
    } cases[] = {{"", false},         {"photos/", false}, {".git/", true}, {"a/.b/c/", true},
                 {"a.b/c.d/", false}, {"a/b/.", true},    {"a//b", false}};
    for (const auto& c : cases) EXPECT_EQ(HasHiddenComponent(c.rel), c.hidden) << c.rel;
}

// A trailing slash is ignored when taking the last component, and "/" or an empty path falls back
// to "share".
TEST(ZipRequestTest, ArchiveNameIsTheFoldersOwn) {
    const struct {
        const char* folder;
        const char* name;
    } cases[] = {{"/srv/share/photos/", "photos"},
                 {"/srv/share/", "share"},
                 {"/home/u/My Files", "My Files"},
                 {"/", "share"},
                 {"", "share"}};
    for (const auto& c : cases) EXPECT_EQ(ZipFolderName(c.folder), c.name) << c.folder;
}

// The quoted filename replaces each character outside plain text with "_": a double quote, a
// two-byte character (one underscore) and CR and LF (one each). filename* percent-encodes every
// such byte, as well as the space and the colon.
TEST(ZipHeadersTest, DispositionNamesTheArchiveBothWays) {
    const struct {
        const char* folder;
        const char* line;
    } cases[] = {
        {"photos",
         "Content-Disposition: attachment; filename=\"photos.zip\"; "
         "filename*=UTF-8''photos.zip\r\n"},
        {"my \"best\"",
         "Content-Disposition: attachment; filename=\"my _best_.zip\"; "
         "filename*=UTF-8''my%20%22best%22.zip\r\n"},
        {"caf\xc3\xa9",
         "Content-Disposition: attachment; filename=\"caf_.zip\"; "
         "filename*=UTF-8''caf%C3%A9.zip\r\n"},
        {"a\r\nX: y",
         "Content-Disposition: attachment; filename=\"a__X: y.zip\"; "
         "filename*=UTF-8''a%0D%0AX%3A%20y.zip\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(ZipDispositionLine(c.folder), c.line) << c.folder;
}

// ByteSpan{100, 199} is inclusive, giving Content-Length 100. The whole answer carries no
// Content-Range.
TEST(ZipHeadersTest, WholeAndPartialAnswers) {
    const std::string whole = BuildZipHeaders("d", 1000, std::nullopt, "\"t\"", "DATE");
    EXPECT_TRUE(whole.starts_with("HTTP/1.1 200 OK\r\n"));
    for (const char* line : {"Content-Type: application/zip\r\n", "Accept-Ranges: bytes\r\n",
                             "ETag: \"t\"\r\n", "Date: DATE\r\n", "Content-Length: 1000\r\n\r\n"})
        EXPECT_NE(whole.find(line), std::string::npos) << line;
    EXPECT_EQ(whole.find("Content-Range"), std::string::npos);
    const std::string part = BuildZipHeaders("d", 1000, ByteSpan{100, 199}, "\"t\"", "DATE");
    EXPECT_TRUE(part.starts_with("HTTP/1.1 206 Partial content\r\n"));
    EXPECT_NE(part.find("Content-Range: bytes 100-199/1000\r\n"), std::string::npos);
    EXPECT_TRUE(part.ends_with("Content-Length: 100\r\n\r\n"));
}

// The cache holds 2 entries keyed by four numbers, and a difference in any one of them misses.
// Storing a again replaces its value without adding an entry. Adding c then drops a even though a
// was stored again and read after b was added, so neither step counted as newer use.
TEST(ZipCrcCacheTest, KeysByIdentityAndStateAndForgetsTheOldest) {
    ZipCrcCache cache(2);
    const ZipCrcKey a{1, 10, 100, 1000}, b{1, 11, 100, 1000}, c{1, 12, 100, 1000};
    cache.Store(a, 0xA);
    EXPECT_EQ(cache.Find(a), 0xAu);
    for (const ZipCrcKey other :
         {ZipCrcKey{2, 10, 100, 1000}, ZipCrcKey{1, 10, 101, 1000}, ZipCrcKey{1, 10, 100, 1001}, b})
        EXPECT_FALSE(cache.Find(other));
    cache.Store(b, 0xB);
    cache.Store(a, 0xAA);  // stored again: still one entry
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_EQ(cache.Find(a), 0xAAu);
    cache.Store(c, 0xC);
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_FALSE(cache.Find(a));
    EXPECT_EQ(cache.Find(b), 0xBu);
    EXPECT_EQ(cache.Find(c), 0xCu);
}

}  // namespace
}  // namespace tarnbrook
