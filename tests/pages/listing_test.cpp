/*
 * Checks the folder-listing helpers: sorting, choosing an icon from a name, percent-encoding of
 * paths, HTML escaping, and the size and 12-hour time texts. The page tests build their expected
 * output from the PreparedPages pieces that PreparePages returns: ListHead, FolderRow, FileRow and
 * ListFoot. ExpectedRow fills each row's placeholders, so the expectations follow the template
 * rather than copying its markup. Times are built through testing::At, and the same fixed date is
 * given to PreparePages and to BuildListingPage.
 */
#include "pages/listing.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "pages/http_headers.h"

#include "tests/support/local_time.h"

namespace tarnbrook {
namespace {

// One fixed date is used when preparing the pages and when wrapping a page, so output stays the
// same from run to run.
constexpr std::string_view kDate = "Mon, 3 Feb 2003 08:05:09 GMT";

// Takes a calendar month (1-12) and a 24-hour clock. (2003, 2, 3, 14, 5) is expected to print as
// "02/03/2003 02:05 PM".
std::tm LocalTime(int year, int month, int day, int hour, int minute) {
    return testing::At(year, month, day, hour, minute);
}

std::vector<std::string> Names(const std::vector<ListingEntry>& entries) {
    std::vector<std::string> names;
    for (const ListingEntry& entry : entries) names.push_back(entry.name);
    return names;
}

std::vector<ListingEntry> Entries(const std::vector<std::string>& names) {
    std::vector<ListingEntry> entries;
    // Only names matter for sorting, so size is 0 and the time is left zeroed.
    for (const std::string& name : names) entries.push_back({name, 0, {}});
    return entries;
}

// Names compare as lower case followed by '|' (0x7C). "ab|" sorts before "a|" because 'b' < '|',
// while "a~|" sorts after because '~' is 0x7E. Names that tie in lower case fall back to byte
// order, so "README" < "Readme" < "readme".
TEST(SortListingTest, CaseBlindOnNameAndBar) {
    const struct {
        std::vector<std::string> input;
        std::vector<std::string> sorted;
    } cases[] = {
        {{"z.txt", "B.txt"}, {"B.txt", "z.txt"}},
        {{"b", "A"}, {"A", "b"}},
        {{"a", "B", "c", "D"}, {"a", "B", "c", "D"}},
        // When one name starts another, "|" meets the longer name's next byte:
        // letters and "." come before it, "~" and UTF-8 bytes after it.
        {{"a", "ab"}, {"ab", "a"}},
        {{"file", "file.txt"}, {"file.txt", "file"}},
        {{"Abc", "ab"}, {"Abc", "ab"}},
        {{"a~", "a"}, {"a", "a~"}},
        {{"a\xC3\xA9", "a"}, {"a", "a\xC3\xA9"}},
        {{"_x", "a"}, {"_x", "a"}},
        // Names equal but for letter case keep one fixed order.
        {{"readme", "README", "Readme"}, {"README", "Readme", "readme"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // Folders and files get the same input and must each be sorted the same way, independently
        // of each other.
        FolderListing listing{Entries(c.input), Entries(c.input)};
        SortListing(listing);
        EXPECT_EQ(Names(listing.folders), c.sorted);
        EXPECT_EQ(Names(listing.files), c.sorted);
    }
}

// The extension is the text after the last dot, compared without regard to case. A name with no
// dot, a trailing dot or an unknown extension gets icon13.
TEST(IconForNameTest, ByExtension) {
    const struct {
        std::string_view name;
        std::string_view icon;
    } cases[] = {
        {"My Song-1.mp3", "icon2"},
        {"radio.RAM", "icon3"},
        {"clip.mpeg", "icon4"},
        {"photo.JPG", "icon5"},
        {"index.shtm", "icon6"},
        {"lib.ocx", "icon7"},
        {"notes.txt", "icon8"},
        {"letter.wps", "icon9"},
        {"setup.exe", "icon10"},
        {"help.chm", "icon11"},
        {"a.tar", "icon12"},
        {"a.rar", "icon14"},
        {"movie.swf", "icon16"},
        {"doc.pdf", "icon17"},
        {"sheet.csv", "icon18"},
        {"base.db", "icon19"},
        {"art.psd", "icon20"},
        {"talk.ppt", "icon21"},
        {"plan.dxf", "icon22"},
        {"app.js", "icon23"},
        {"js", "icon23"},
        {"TXT", "icon8"},
        {"README", "icon13"},
        {".profile", "icon13"},
        // Only the last extension counts: ".gz" is an archive, ".part" nothing known.
        {"archive.tar.gz", "icon12"},
        {"archive.tar.part", "icon13"},
        {"trailing.", "icon13"},
        {"", "icon13"},
        {"mp3.bin", "icon13"},
        {"x.mp", "icon13"},
        {"x.caf\xC3\xA9", "icon13"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IconForName(c.name), c.icon) << c.name;
    }
}

// Each extension is tried in lower and in upper case and must give its role's icon both times.
TEST(IconForNameTest, TodaysTypesTakeTheirRolesIcons) {
    const struct {
        std::string_view role;
        std::string_view icon;
        std::vector<std::string_view> extensions;
    } roles[] = {
        {"video", "icon4", {"mp4", "mkv", "webm", "mov", "m4v", "avi", "ogv", "3gp", "flv"}},
        {"audio", "icon2", {"flac", "ogg", "opus", "m4a", "aac", "wav", "oga", "aiff"}},
        {"document", "icon9", {"docx", "odt", "rtf", "epub"}},
        {"pdf", "icon17", {"pdf"}},
        {"spreadsheet", "icon18", {"xlsx", "ods", "csv", "tsv"}},
        {"presentation", "icon21", {"pptx", "odp"}},
        {"archive", "icon12", {"7z", "zst", "xz", "bz2", "tar", "gz", "tgz", "deb", "rpm", "iso"}},
        {"picture", "icon5", {"svg", "webp", "avif", "heic", "png", "jpg", "jpeg", "tiff"}},
        {"text",
         "icon8",
         {"py", "sh", "md", "json", "yaml", "yml", "toml", "c", "cpp", "h", "ts", "log"}},
        {"web", "icon6", {"css", "xhtml"}},
        {"script", "icon23", {"js", "mjs"}},
    };
    for (const auto& role : roles) {
        for (const std::string_view extension : role.extensions) {
            const std::string lower = "file." + std::string(extension);
            std::string upper = "FILE.";
            for (const char c : extension) upper += static_cast<char>(std::toupper(c));
            EXPECT_EQ(IconForName(lower), role.icon) << role.role << " " << lower;
            EXPECT_EQ(IconForName(upper), role.icon) << role.role << " " << upper;
        }
    }
}

// Extensions that only begin or end like a known one, such as "mp44" and "gzip", still get icon13.
TEST(IconForNameTest, NearNamesStayUnknown) {
    const std::vector<std::string_view> unknown = {"file.part", "file.", "file", "file.mp44",
                                                   "file.gzip"};
    for (const std::string_view name : unknown) EXPECT_EQ(IconForName(name), "icon13") << name;
}

// Only letters, digits, '.' and '/' pass through. Every other byte, including '-', '_' and '~',
// becomes '%' plus two upper-case hex digits, one per UTF-8 byte.
TEST(UrlEncodePathTest, Cases) {
    const struct {
        std::string_view text, encoded;
    } cases[] = {
        {"/music/My Song-1.mp3", "/music/My%20Song%2D1.mp3"},
        {"/music/New Folder/", "/music/New%20Folder/"},
        {"AZaz09./", "AZaz09./"},
        {"-_~", "%2D%5F%7E"},
        {"%+?#&\"'<>", "%25%2B%3F%23%26%22%27%3C%3E"},
        {"\r\n\t", "%0D%0A%09"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"\xFF", "%FF"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlEncodePath(c.text), c.encoded) << c.text;
    }
}

// All five characters & < > " ' are escaped, and text that is already escaped is escaped again.
// UTF-8 bytes pass through unchanged.
TEST(HtmlEscapeTest, Cases) {
    const struct {
        std::string_view text, escaped;
    } cases[] = {
        {"<script>&\"'", "&lt;script&gt;&amp;&quot;&#39;"},
        {"&amp;", "&amp;amp;"},
        {"plain name.txt", "plain name.txt"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HtmlEscape(c.text), c.escaped) << c.text;
    }
}

// Commas every three digits from the right, up to the largest 64-bit value.
TEST(FormatListingSizeTest, GroupsOfThree) {
    const struct {
        std::uint64_t size;
        std::string_view text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {123456, "123,456"},
        {1234567, "1,234,567"},
        {6000000000ULL, "6,000,000,000"},
        {18446744073709551615ULL, "18,446,744,073,709,551,615"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatListingSize(c.size), c.text);
    }
}

// Hour 0 prints as 12 AM and hour 12 as 12 PM. Month, day, hour and minute are zero-padded to two
// digits.
TEST(FormatListingTimeTest, TwelveHourClock) {
    const struct {
        std::tm time;
        std::string_view text;
    } cases[] = {
        {LocalTime(2003, 2, 3, 14, 5), "02/03/2003 02:05 PM"},
        {LocalTime(2003, 2, 3, 0, 30), "02/03/2003 12:30 AM"},
        {LocalTime(2003, 2, 3, 12, 5), "02/03/2003 12:05 PM"},
        {LocalTime(1999, 12, 31, 11, 59), "12/31/1999 11:59 AM"},
        {LocalTime(2024, 10, 15, 23, 0), "10/15/2024 11:00 PM"},
        {LocalTime(2024, 1, 1, 1, 1), "01/01/2024 01:01 AM"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatListingTime(c.time), c.text);
    }
}

class ListingPageTest : public ::testing::Test {
  protected:
    // A row as the plain algorithm makes it: each placeholder filled in turn,
    // through markers that no value holds, so a value is never filled again.
    static std::string ExpectedRow(const std::string& row, std::string_view icon,
                                   std::string_view link, std::string_view shownName,
                                   std::string_view size, std::string_view date) {
        // Each placeholder is first turned into a marker that no value holds, and the markers are
        // then filled one by one. A name such as "$Date$" therefore stays literal instead of
        // receiving the date.
        std::string result = ReplaceAll(row, "$P$", "\x01P");
        result = ReplaceAll(result, "$Name$", "\x01N");
        result = ReplaceAll(result, "$Size$", "\x01S");
        result = ReplaceAll(result, "$Date$", "\x01D");
        result = ReplaceAll(result, "\x01P", icon);
        result =
            ReplaceAll(result, "\x01N",
                       "<a href=\"" + std::string(link) + "\">" + std::string(shownName) + "</a>");
        result = ReplaceAll(result, "\x01S", size);
        return ReplaceAll(result, "\x01D", date);
    }

    // A fresh set of pages for each test, built from the default frame with a site address, an
    // empty second argument and kDate.
    PreparedPages pages_ = PreparePages(DefaultPageFrame("http://site.example"), "", kDate);
};

TEST_F(ListingPageTest, RowsOfFoldersThenFiles) {
    FolderListing listing;
    listing.folders = {{"New Folder", 0, LocalTime(2003, 2, 3, 14, 5)},
                       {"old\\style", 0, LocalTime(2003, 2, 4, 9, 0)}};
    listing.files = {{".profile", 0, LocalTime(2003, 2, 3, 12, 5)},
                     {"My Song-1.mp3", 1234567, LocalTime(2003, 2, 3, 0, 30)}};
    // Folder rows show icon1, a "&lt;dir&gt;" size and a link ending in '/'. File rows follow with
    // their sizes grouped by commas.
    const std::string expected = pages_.ListHead +
                                 ExpectedRow(pages_.FolderRow, "icon1", "/music/New%20Folder/",
                                             "New Folder", "&lt;dir&gt;", "02/03/2003 02:05 PM") +
                                 // A backslash is part of the name, not a separator.
                                 ExpectedRow(pages_.FolderRow, "icon1", "/music/old%5Cstyle/",
                                             "old\\style", "&lt;dir&gt;", "02/04/2003 09:00 AM") +
                                 ExpectedRow(pages_.FileRow, "icon13", "/music/.profile",
                                             ".profile", "0", "02/03/2003 12:05 PM") +
                                 ExpectedRow(pages_.FileRow, "icon2", "/music/My%20Song%2D1.mp3",
                                             "My Song-1.mp3", "1,234,567", "02/03/2003 12:30 AM") +
                                 pages_.ListFoot;
    EXPECT_EQ(BuildListingBody(pages_, listing, "/music/"), expected);
    // The full page must be the same body wrapped by WrapPage with the same date.
    EXPECT_EQ(BuildListingPage(pages_, listing, "/music/", kDate), WrapPage(expected, kDate));
}

// Placeholder texts, markup and UTF-8 in names must be HTML-escaped in the shown name and
// percent-encoded in the link, and must never be replaced by row values.
TEST_F(ListingPageTest, HostileNamesAreShownAsTheyAre) {
    FolderListing listing;
    const std::tm when = LocalTime(2010, 6, 7, 8, 9);
    listing.folders = {{"$Date$", 0, when}};
    listing.files = {{"$Size$.txt", 5, when},
                     {"$Name$", 6, when},
                     {"<script>&\"'", 7, when},
                     {"caf\xC3\xA9 $P$.mp3", 8, when}};
    const std::string date = "06/07/2010 08:09 AM";
    const std::string expected =
        pages_.ListHead +
        ExpectedRow(pages_.FolderRow, "icon1", "/%24Date%24/", "$Date$", "&lt;dir&gt;", date) +
        ExpectedRow(pages_.FileRow, "icon8", "/%24Size%24.txt", "$Size$.txt", "5", date) +
        ExpectedRow(pages_.FileRow, "icon13", "/%24Name%24", "$Name$", "6", date) +
        ExpectedRow(pages_.FileRow, "icon13", "/%3Cscript%3E%26%22%27",
                    "&lt;script&gt;&amp;&quot;&#39;", "7", date) +
        ExpectedRow(pages_.FileRow, "icon2", "/caf%C3%A9%20%24P%24.mp3", "caf\xC3\xA9 $P$.mp3", "8",
                    date) +
        pages_.ListFoot;
    EXPECT_EQ(BuildListingBody(pages_, listing, "/"), expected);
}

TEST_F(ListingPageTest, LinksKeepTheFoldersSpellingAndEveryByteOfNames) {
    // The folder path as it is on disk, names that are dots, pluses, escapes'
    // own characters and backslashes: each link decodes to exactly that path.
    FolderListing listing;
    const std::tm when = LocalTime(2010, 6, 7, 8, 9);
    listing.files = {{"x.", 1, when},
                     {"a..b+c", 2, when},
                     {"100%", 3, when},
                     {"#q?", 4, when},
                     {"back\\slash", 5, when}};
    // The folder path is encoded as well as the names, so '+', a space and UTF-8 in "Caf\xC3\xA9
    // Photos+1" all show up percent-encoded.
    const std::string body = BuildListingBody(pages_, listing, "/Caf\xC3\xA9 Photos+1/Sub/");
    for (const char* link :
         {"/Caf%C3%A9%20Photos%2B1/Sub/x.\"", "/Caf%C3%A9%20Photos%2B1/Sub/a..b%2Bc\"",
          "/Caf%C3%A9%20Photos%2B1/Sub/100%25\"", "/Caf%C3%A9%20Photos%2B1/Sub/%23q%3F\"",
          "/Caf%C3%A9%20Photos%2B1/Sub/back%5Cslash\""}) {
        // The closing quote in each expected link proves that the link ends exactly there.
        EXPECT_NE(body.find(std::string("href=\"") + link), std::string::npos) << link;
    }
}

TEST_F(ListingPageTest, EmptyFolderIsHeadAndFoot) {
    // With no entries, the body is just the head and the foot.
    EXPECT_EQ(BuildListingBody(pages_, FolderListing{}, "/empty/"),
              pages_.ListHead + pages_.ListFoot);
}

TEST_F(ListingPageTest, LargeFolderListsEveryEntry) {
    FolderListing listing;
    constexpr int kFiles = 100000;
    listing.files.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        listing.files.push_back({"file number " + std::to_string(i) + ".txt",
                                 static_cast<std::uint64_t>(i), LocalTime(2020, 1, 2, 3, 4)});
    }
    SortListing(listing);
    const std::string body = BuildListingBody(pages_, listing, "/big/");

    // "file number 0.txt" sorts first. "9.txt" sorts before "99999.txt" because '.' (0x2E) is
    // below '9' (0x39), so "file number 99999.txt" ends up last.
    EXPECT_EQ(listing.files.front().name, "file number 0.txt");
    EXPECT_TRUE(
        body.ends_with(ExpectedRow(pages_.FileRow, "icon8", "/big/file%20number%2099999.txt",
                                   "file number 99999.txt", "99,999", "01/02/2020 03:04 AM") +
                       pages_.ListFoot));
    std::size_t rows = 0;
    // Counts each occurrence of the row's opening tag. The test expects exactly one per file row
    // and none from the head or foot.
    for (std::size_t pos = body.find("<tr bgcolor=\"#ECECFF\">"); pos != std::string::npos;
         pos = body.find("<tr bgcolor=\"#ECECFF\">", pos + 1)) {
        ++rows;
    }
    EXPECT_EQ(rows, static_cast<std::size_t>(kFiles));
}

}  // namespace
}  // namespace tarnbrook
