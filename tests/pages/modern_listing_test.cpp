/*
 * Checks the modern folder listing from the outside: size and time formatting, reading and writing
 * the sort query, sorting folders and files, parent paths, breadcrumbs, preview detection, page
 * addresses for the QR block, and whole pages from BuildModernListing. Most tests are tables that
 * pair an input with the exact expected text or order, and each failure prints its input. The page
 * tests search the built HTML for exact fragments with Contains and Count instead of parsing it.
 * Any change to attribute order, spacing or escaping in the builder therefore needs the matching
 * fragment changed here.
 */
#include "pages/modern_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/modern_listing_order.h"
#include "pages/modern_look.h"

#include "tests/support/local_time.h"

namespace tarnbrook {
namespace {

// An empty part always counts as found, because find of an empty view returns 0.
bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Counts overlapping matches because each search restarts one past the previous hit, so
// Count("aaa", "aa") is 2.
std::size_t Count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + 1))
        ++n;
    return n;
}

// Reduces entries to their names in order, so a whole ordering compares in one EXPECT_EQ.
std::vector<std::string> Names(const std::vector<ListingEntry>& entries) {
    std::vector<std::string> names;
    for (const ListingEntry& entry : entries) names.push_back(entry.name);
    return names;
}

// Expected: whole bytes below 1024, then one decimal in binary units. A value that would round to
// 1024.0 moves up a unit: 1048525 / 1024 is about 1023.95, so it shows as 1.0 MiB, while 1048524
// gives 1023.949 and stays 1023.9 KiB. UINT64_MAX, just under 16 EiB, shows as 16.0 EiB.
TEST(FormatModernSizeTest, UnitsAndRounding) {
    const struct {
        std::uint64_t size;
        std::string_view text;
    } cases[] = {
        {0, "0 B"},
        {1, "1 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1075, "1.0 KiB"},  // 1.0498 rounds down
        {1076, "1.1 KiB"},  // 1.0508 rounds up
        {1024 * 1024 - 52, "1023.9 KiB"},
        {1024 * 1024 - 51, "1.0 MiB"},  // would round to 1024.0 KiB
        {1024 * 1024, "1.0 MiB"},
        {5ull * 1024 * 1024 + 512 * 1024, "5.5 MiB"},
        {1024ull * 1024 * 1024, "1.0 GiB"},
        {3'328'599'654ull, "3.1 GiB"},
        {1024ull * 1024 * 1024 * 1024, "1.0 TiB"},
        {UINT64_MAX, "16.0 EiB"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatModernSize(c.size), c.text) << c.size;
}

// Expects zero-padded year-month-day and hour:minute. Seconds are dropped rather than rounded, so
// 23:59:59 stays 23:59.
TEST(FormatModernTimeTest, IsoWithZeroPadding) {
    const struct {
        std::tm time;
        std::string_view text;
    } cases[] = {
        {testing::At(2026, 12, 16, 14, 5), "2026-12-16 14:05"},
        {testing::At(2003, 2, 3, 0, 0), "2003-02-03 00:00"},
        {testing::At(1999, 1, 9, 23, 59, 59), "1999-01-09 23:59"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatModernTime(c.time), c.text) << c.text;
}

// Expected rules: an empty query means name ascending. Keys and values ignore letter case, and
// parameter order doesn't matter. An unknown value leaves that field at its default, and values
// must match whole words, so "sizes" is unknown. Bare words and empty segments are skipped, and a
// trailing "sort" with no "=" doesn't undo an earlier sort=date.
TEST(ParseListingOrderTest, Queries) {
    using Key = ListingOrder::Key;
    const struct {
        std::string_view query;
        ListingOrder order;
    } cases[] = {
        {"", {Key::Name, false}},
        {"sort=size", {Key::Size, false}},
        {"sort=date&order=desc", {Key::Date, true}},
        {"order=desc&sort=name", {Key::Name, true}},
        {"SORT=Size&Order=DESC", {Key::Size, true}},
        {"sort=colour&order=sideways", {Key::Name, false}},
        {"zip", {Key::Name, false}},
        {"x=1&&sort=date&sort", {Key::Date, false}},
        {"sort=sizes", {Key::Name, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseListingOrder(c.query), c.order) << c.query;
}

// For all six key and direction pairs, the written query must start with '?' and parse back to the
// same order. ASSERT stops the test at the first query that lacks the '?'.
TEST(ListingOrderQueryTest, RoundTrips) {
    for (const auto key :
         {ListingOrder::Key::Name, ListingOrder::Key::Size, ListingOrder::Key::Date}) {
        for (const bool descending : {false, true}) {
            const ListingOrder order{key, descending};
            const std::string query = ListingOrderQuery(order);
            ASSERT_TRUE(query.starts_with('?'));
            EXPECT_EQ(ParseListingOrder(std::string_view(query).substr(1)), order) << query;
        }
    }
}

// Names mix letter case, so the expected name order ignores case. c.txt and D.txt share size 200
// to test ties. Listing() returns a fresh value on each call because SortModernListing sorts in
// place.
class SortModernListingTest : public ::testing::Test {
  protected:
    FolderListing Listing() const {
        FolderListing listing;
        listing.folders = {{"beta", 0, testing::At(2020, 1, 1)},
                           {"Alpha", 0, testing::At(2024, 1, 1)},
                           {"gamma", 0, testing::At(2022, 1, 1)}};
        listing.files = {{"b.txt", 300, testing::At(2021, 5, 1, 10, 0)},
                         {"A.txt", 100, testing::At(2021, 5, 1, 9, 0)},
                         {"c.txt", 200, testing::At(2021, 5, 1, 11, 0)},
                         {"D.txt", 200, testing::At(2019, 5, 1, 11, 0)}};
        return listing;
    }
};

TEST_F(SortModernListingTest, FoldersFirstThenTheKey) {
    using Key = ListingOrder::Key;
    // Date order uses the whole timestamp: A.txt at 09:00 comes before b.txt at 10:00 on the same
    // day, and D.txt from an earlier year comes first. All folders have size 0, so a size sort
    // orders them by name in the chosen direction.
    const struct {
        ListingOrder order;
        std::vector<std::string> folders;
        std::vector<std::string> files;
    } cases[] = {
        {{Key::Name, false}, {"Alpha", "beta", "gamma"}, {"A.txt", "b.txt", "c.txt", "D.txt"}},
        {{Key::Name, true}, {"gamma", "beta", "Alpha"}, {"D.txt", "c.txt", "b.txt", "A.txt"}},
        // Equal sizes keep name order in both directions; folders by name.
        {{Key::Size, false}, {"Alpha", "beta", "gamma"}, {"A.txt", "c.txt", "D.txt", "b.txt"}},
        {{Key::Size, true}, {"gamma", "beta", "Alpha"}, {"b.txt", "c.txt", "D.txt", "A.txt"}},
        {{Key::Date, false}, {"beta", "gamma", "Alpha"}, {"D.txt", "A.txt", "b.txt", "c.txt"}},
        {{Key::Date, true}, {"Alpha", "gamma", "beta"}, {"c.txt", "b.txt", "A.txt", "D.txt"}},
    };
    // Each case sorts its own fresh listing, so one case's result can't carry into the next.
    for (const auto& c : cases) {
        FolderListing listing = Listing();
        SortModernListing(listing, c.order);
        EXPECT_EQ(Names(listing.folders), c.folders) << ListingOrderQuery(c.order);
        EXPECT_EQ(Names(listing.files), c.files) << ListingOrderQuery(c.order);
    }
}

// A path ending in '/' loses its last segment and keeps the slash. The root and the empty path
// both give an empty parent.
TEST(ParentPathTest, Cases) {
    const struct {
        std::string_view path, parent;
    } cases[] = {
        {"/", ""}, {"/a/", "/"}, {"/a/b c/", "/a/"}, {"/a/b/c/", "/a/b/"}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ParentPath(c.path), c.parent) << c.path;
}

// Expected: Home links to '/', and each earlier segment links to the path up to and including
// itself. Links are percent-encoded and the visible text is HTML-escaped, so '%', '#' and '?' are
// encoded in href but stay literal in the text. The last segment is a span with aria-current
// instead of a link, and its UTF-8 bytes pass through unchanged.
TEST(BreadcrumbTest, NestedAndOddNames) {
    const struct {
        std::string_view path;
        std::string_view crumbs;
    } cases[] = {
        {"/", "<span aria-current=\"page\">Home</span>"},
        {"/music/",
         "<a href=\"/\">Home</a><span class=\"sep\">/</span>"
         "<span aria-current=\"page\">music</span>"},
        {"/a b/c/d/",
         "<a href=\"/\">Home</a><span class=\"sep\">/</span><a href=\"/a%20b/\">a b</a>"
         "<span class=\"sep\">/</span><a href=\"/a%20b/c/\">c</a><span class=\"sep\">/</span>"
         "<span aria-current=\"page\">d</span>"},
        {"/<>&\"'%#?/x/",
         "<a href=\"/\">Home</a><span class=\"sep\">/</span>"
         "<a href=\"/%3C%3E%26%22%27%25%23%3F/\">&lt;&gt;&amp;&quot;&#39;%#?</a>"
         "<span class=\"sep\">/</span><span aria-current=\"page\">x</span>"},
        {"/caf\xC3\xA9/",
         "<a href=\"/\">Home</a><span class=\"sep\">/</span>"
         "<span aria-current=\"page\">caf\xC3\xA9</span>"},
    };
    for (const auto& c : cases) {
        const std::string nav = BuildBreadcrumb(c.path);
        EXPECT_EQ(nav,
                  "<nav class=\"crumbs\" aria-label=\"Folder\">" + std::string(c.crumbs) + "</nav>")
            << c.path;
    }
}

// Default options except for the sort order.
ModernListingOptions Ordered(ListingOrder order) {
    ModernListingOptions options;
    options.order = order;
    return options;
}

// The extension match is expected to ignore case, as b.JPG shows. A name with no dot is never
// previewable, even one that is just "png".
TEST(IsPreviewableTest, ByExtension) {
    for (const std::string_view name : {"a.png", "b.JPG", "c.webp", "d.mp4", "e.webm", "f.mp3",
                                        "g.flac", "h.pdf", "i.txt", "j.md", "k.json"}) {
        EXPECT_TRUE(IsPreviewable(name)) << name;
    }
    for (const std::string_view name :
         {"a.zip", "b.exe", "c", "d.docx", "e.html", "f.svg", "png"}) {
        EXPECT_FALSE(IsPreviewable(name)) << name;
    }
}

// The names hold a space, markup characters, '&', quotes, '%', '#' and '?', so one page shows both
// URL encoding and HTML escaping. setup.exe is the only file that is not previewable.
class ModernListingPageTest : public ::testing::Test {
  protected:
    FolderListing listing_{
        {{"Sub Folder", 0, testing::At(2026, 12, 16, 14, 5)},
         {"<b>&\"'%#?", 0, testing::At(2026, 1, 2, 3, 4)}},
        {{"photo.png", 1536, testing::At(2025, 6, 7, 8, 9)},
         {"setup.exe", 2048, testing::At(2025, 6, 7, 8, 9)},
         {"a&b <c>.txt", 12, testing::At(2025, 6, 7, 8, 9)}},
    };
};

TEST_F(ModernListingPageTest, TitleRowsLinksAndEscaping) {
    // The folder path holds a space, '&' and angle brackets, so the title must escape them and
    // every link built from the path must encode them.
    const std::string page = BuildModernListing(listing_, "/docs & <more>/", {});
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\r\n"));
    EXPECT_TRUE(Contains(page, "<title>/docs &amp; &lt;more&gt;/</title>"));
    EXPECT_EQ(Count(page, std::string(kViewportLine)), 1u);
    EXPECT_TRUE(Contains(page, "<link rel=\"stylesheet\" href=\"/.tarnbrook/modern.css\">"));
    // Parent link, escaped folder names, folder links ending in "/", zip links.
    EXPECT_TRUE(Contains(page, "<a class=\"i i15\" href=\"/\" title=\"Parent folder\">..</a>"));
    EXPECT_TRUE(Contains(page,
                         "<a class=\"n i i1\" href=\"/docs%20%26%20%3Cmore%3E/Sub%20Folder/\">"
                         "Sub Folder</a><a class=\"act\" "
                         "href=\"/docs%20%26%20%3Cmore%3E/Sub%20Folder/?zip\""));
    EXPECT_TRUE(Contains(page,
                         "href=\"/docs%20%26%20%3Cmore%3E/%3Cb%3E%26%22%27%25%23%3F/\">"
                         "&lt;b&gt;&amp;&quot;&#39;%#?</a>"));
    // Besides the zip link on each folder row, a bare relative "?zip" link is expected.
    EXPECT_TRUE(Contains(page, "<a class=\"act\" href=\"?zip\">"));
    // Sizes with the exact count, ISO dates.
    EXPECT_TRUE(Contains(page, "<td class=\"size\" title=\"1,536 bytes\">1.5 KiB</td>"));
    EXPECT_TRUE(Contains(page, "<td class=\"date\">2026-12-16 14:05</td>"));
    // Download links for what a browser would show, none for a program.
    EXPECT_TRUE(Contains(page, "href=\"/docs%20%26%20%3Cmore%3E/photo.png?download\""));
    EXPECT_TRUE(Contains(page,
                         "href=\"/docs%20%26%20%3Cmore%3E/a%26b%20%3Cc%3E.txt?download\""
                         " title=\"Download a&amp;b &lt;c&gt;.txt\""));
    EXPECT_FALSE(Contains(page, "setup.exe?download"));
    // No raw name anywhere: every "<b>" is escaped.
    EXPECT_FALSE(Contains(page, "<b>"));
    EXPECT_FALSE(Contains(page, "<c>"));
    // The filter box is hidden until the script shows it; the script is the allowed one.
    EXPECT_TRUE(Contains(page, "id=\"filter\""));
    EXPECT_TRUE(Contains(page, "<script>" + std::string(ModernFilterScript()) + "</script>"));
    // Only one script element is allowed. The five entry rows are two folders and three files, and
    // the parent link is not one of them.
    EXPECT_EQ(Count(page, "<script"), 1u);
    EXPECT_EQ(Count(page, "class=\"entry "), 5u);
}

TEST_F(ModernListingPageTest, FoldersComeBeforeFilesInTheGivenOrder) {
    // If the builder sorted by name, "<b>…" would come before "Sub Folder", because '<' sorts
    // before 'S'. The expected order is the given one, so sorting is left to SortModernListing.
    const std::string page = BuildModernListing(listing_, "/", {});
    EXPECT_LT(page.find("Sub Folder"), page.find("photo.png"));
    EXPECT_LT(page.find("&lt;b&gt;"), page.find("a&amp;b"));
    EXPECT_LT(page.find("photo.png"), page.find("setup.exe"));
}

TEST_F(ModernListingPageTest, RootHasNoParentLink) {
    // At the root the title is the path itself.
    const std::string page = BuildModernListing(listing_, "/", {});
    EXPECT_FALSE(Contains(page, ">..</a>"));
    EXPECT_TRUE(Contains(page, "<title>/</title>"));
}

// The current column gets "sorted", an aria-sort value and a marker, and its link reverses the
// direction. Every other column links to ascending. The '&' inside each href is written as &amp;.
TEST_F(ModernListingPageTest, SortLinksMarkTheCurrentColumnAndTurnItsOrder) {
    using Key = ListingOrder::Key;
    const struct {
        ListingOrder order;
        std::string_view name, size, date;
    } cases[] = {
        {{Key::Name, false},
         "<th class=\"name sorted\" aria-sort=\"ascending\"><a "
         "href=\"?sort=name&amp;order=desc\">Name &#9650;</a></th>",
         "<th class=\"size\"><a href=\"?sort=size&amp;order=asc\">Size</a></th>",
         "<th class=\"date\"><a href=\"?sort=date&amp;order=asc\">Modified</a></th>"},
        {{Key::Size, true},
         "<th class=\"name\"><a href=\"?sort=name&amp;order=asc\">Name</a></th>",
         "<th class=\"size sorted\" aria-sort=\"descending\"><a "
         "href=\"?sort=size&amp;order=asc\">Size &#9660;</a></th>",
         "<th class=\"date\"><a href=\"?sort=date&amp;order=asc\">Modified</a></th>"},
        {{Key::Date, false},
         "<th class=\"name\"><a href=\"?sort=name&amp;order=asc\">Name</a></th>",
         "<th class=\"size\"><a href=\"?sort=size&amp;order=asc\">Size</a></th>",
         "<th class=\"date sorted\" aria-sort=\"ascending\"><a "
         "href=\"?sort=date&amp;order=desc\">Modified &#9650;</a></th>"},
    };
    for (const auto& c : cases) {
        const std::string page = BuildModernListing(listing_, "/", Ordered(c.order));
        EXPECT_TRUE(Contains(page, c.name)) << ListingOrderQuery(c.order);
        EXPECT_TRUE(Contains(page, c.size)) << ListingOrderQuery(c.order);
        EXPECT_TRUE(Contains(page, c.date)) << ListingOrderQuery(c.order);
    }
}

// zipLinks false removes every "?zip". noZipName drops the zip link only for the folder with
// exactly that name.
TEST_F(ModernListingPageTest, ZipLinksCanBeLeftOut) {
    ModernListingOptions options;
    options.zipLinks = false;
    EXPECT_FALSE(Contains(BuildModernListing(listing_, "/", options), "?zip"));
    options.zipLinks = true;
    options.noZipName = "Sub Folder";
    const std::string plugins = BuildModernListing(listing_, "/", options);
    EXPECT_FALSE(Contains(plugins, "Sub%20Folder/?zip"));
    EXPECT_TRUE(Contains(plugins, "%3Cb%3E%26%22%27%25%23%3F/?zip"));
}

TEST_F(ModernListingPageTest, ShowsAQrCodeOfItsOwnAddressOnlyForAPlainHost) {
    const struct {
        std::string_view host;
        std::string address;
    } cases[] = {
        {"192.168.1.20:8080", "http://192.168.1.20:8080/a%20b/"},
        {"[2001:db8::1]:8080", "http://[2001:db8::1]:8080/a%20b/"},
        {"files.example", "http://files.example/a%20b/"},
        {"", ""},
        {"evil\"><script>", ""},
        {"host/path", ""},
        {"user@host", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PageAddress(c.host, "/a b/"), c.address) << c.host;

    ModernListingOptions options;
    options.pageAddress = PageAddress("192.168.1.20:8080", "/");
    const std::string page = BuildModernListing(listing_, "/", options);
    EXPECT_TRUE(Contains(page, "<details class=\"qr\"><summary>"));
    EXPECT_TRUE(Contains(page, "<title>http://192.168.1.20:8080/</title>"));
    EXPECT_FALSE(Contains(BuildModernListing(listing_, "/", {}), "class=\"qr\""));
}

TEST(ModernListingEmptyTest, SaysSo) {
    // A value-initialized listing, with no folders and no files, gives the empty-folder message
    // and no entry rows.
    const std::string page = BuildModernListing({}, "/empty/", {});
    EXPECT_TRUE(Contains(page, "This folder is empty."));
    EXPECT_EQ(Count(page, "class=\"entry "), 0u);
}

}  // namespace
}  // namespace tarnbrook
