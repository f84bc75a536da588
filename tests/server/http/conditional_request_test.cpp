/*
 * Tests what decides whether a file request gets the full answer, not-modified, or its range
 * dropped. The pieces are: HTTP date parsing, matching of If-None-Match lists, the order in which
 * DecideConditional weighs the three conditions, and the entity tags built for files, generated
 * content and listings. The tag builders feed NoneMatchListMatches, and StrongModifiedTime decides
 * whether a date can serve as a validator at all.
 */
#include "server/http/conditional_request.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pages/http_headers.h"

namespace tarnbrook {
namespace {

// 1994-11-06 08:49:37 UTC, the moment of the examples of the HTTP standard.
constexpr std::time_t kNov6 = 784111777;

// Three forms are accepted: the fixed form, which also takes a one-digit day; the form with a full
// weekday and a two-digit year, where 70 stays 1970 and 00 becomes 2000; and the asctime form with
// a space-padded day. Surrounding spaces and lowercase names pass. A zone other than GMT, an
// impossible calendar day, a one-digit hour, or a weekday or separator style from another form is
// rejected. Times before the epoch come out negative.
TEST(ParseHttpDateTest, ReadsTheThreeFormats) {
    const struct {
        std::string_view text;
        std::optional<std::time_t> moment;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", kNov6},
        {"Sunday, 06-Nov-94 08:49:37 GMT", kNov6},
        {"Sun Nov  6 08:49:37 1994", kNov6},
        // As FormatHttpDate writes it, and as browsers send it back.
        {"Sun, 6 Nov 1994 08:49:37 GMT", kNov6},
        {"  Sun, 06 Nov 1994 08:49:37 GMT ", kNov6},
        {"sun, 06 nov 1994 08:49:37 GMT", kNov6},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Thu, 29 Feb 2024 23:59:59 GMT", 1709251199},
        {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
        {"Fri, 31 Dec 2038 23:00:00 GMT", 2177449200},
        {"Thursday, 01-Jan-70 00:00:00 GMT", 0},
        {"Saturday, 01-Jan-00 00:00:00 GMT", 946684800},  // two-digit years below 70: 20xx
        {"Thu Jan  1 00:00:00 1970", 0},
        {"Thu Feb 29 06:07:08 2024", 1709186828},
        // Not dates.
        {"", std::nullopt},
        {"yesterday", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT+1", std::nullopt},
        {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Wed, 29 Feb 2023 00:00:00 GMT", std::nullopt},
        {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
        {"Sunday, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {"Sun Nov 6 08:49:37 1994", std::nullopt},
        {"Funday, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {"\"abc\"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseHttpDate(c.text), c.moment) << '"' << c.text << '"';
    }
}

TEST(ParseHttpDateTest, ReadsWhatTheServerWrites) {
    for (const std::time_t moment : {std::time_t{0}, kNov6, std::time_t{1709251199},
                                     std::time_t{4102444799}, std::time_t{951782400}}) {
        // Round trip: every moment FormatHttpDate writes parses back to the same second.
        EXPECT_EQ(ParseHttpDate(FormatHttpDate(moment)), moment) << FormatHttpDate(moment);
    }
}

// Tags compare weakly: a W/ prefix on either side is ignored, but the quoted part must match
// exactly, case included, and a lowercase w/ is not that prefix. A comma inside quotes does not
// split the list, and empty elements are skipped. * matches any tag, even an empty one, only when
// it stands alone. One unquoted or unterminated element makes the whole list fail instead of being
// skipped.
TEST(NoneMatchListTest, ComparesWeakly) {
    const struct {
        std::string_view list;
        std::string_view etag;
        bool matches;
    } cases[] = {
        {"\"a1\"", "\"a1\"", true},
        {"W/\"a1\"", "\"a1\"", true},
        {"\"a1\"", "W/\"a1\"", true},
        {"W/\"a1\"", "W/\"a1\"", true},
        {"\"x\", \"a1\"", "\"a1\"", true},
        {"\"x\",W/\"a1\"", "\"a1\"", true},
        {"  , \"x\" ,, \"a1\" ", "\"a1\"", true},
        {"\"with,comma\", \"a1\"", "\"a1\"", true},
        {"\"with,comma\"", "\"with,comma\"", true},
        {"*", "\"a1\"", true},
        {" * ", "\"a1\"", true},
        {"*", "", true},
        {"\"a1\"", "\"a2\"", false},
        {"\"A1\"", "\"a1\"", false},
        {"a1", "\"a1\"", false},
        {"\"a1", "\"a1\"", false},
        {"w/\"a1\"", "\"a1\"", false},
        {"", "\"a1\"", false},
        {"\"a1\"", "", false},
        {"\"x\", *", "\"a1\"", false},
        {"junk, \"a1\"", "\"a1\"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NoneMatchListMatches(c.list, c.etag), c.matches)
            << "list " << c.list << " tag " << c.etag;
    }
}

// The rows trace this order. If-None-Match comes first, and when it is present the date is
// ignored, matched or not. Only GET and HEAD get not-modified. A date condition needs the file to
// have a date, and a readable sent date not earlier than it. If neither condition gives
// not-modified and a range is asked for, If-Range decides. A strong tag equal to the file's, or a
// date exactly equal to it, gives Full. Anything else gives IgnoreRange, including a weak tag that
// is equal. Without a range, If-Range changes nothing.
TEST(DecideConditionalTest, OrderOfTheConditions) {
    using Outcome = ConditionalOutcome;
    const std::string tag = "\"1f-3e8-abc\"";
    const std::string modified = "Sun, 06 Nov 1994 08:49:37 GMT";
    const std::string later = "Sun, 06 Nov 1994 08:49:38 GMT";
    const std::string earlier = "Sun, 06 Nov 1994 08:49:36 GMT";
    // file has a modified second equal to kNov6; noDate has none, which is the case when
    // StrongModifiedTime refuses a date.
    const Validators file{tag, kNov6};
    const Validators noDate{tag, std::nullopt};
    const auto none = std::nullopt;
    const struct {
        std::string_view what;
        std::string_view method;
        std::optional<std::string> ifNoneMatch, ifModifiedSince, ifRange;
        Validators validators;
        bool hasRange;
        Outcome outcome;
    } cases[] = {
        {"no conditions", "GET", none, none, none, file, false, Outcome::Full},
        {"no conditions, a range", "GET", none, none, none, file, true, Outcome::Full},
        {"tag matches", "GET", tag, none, none, file, false, Outcome::NotModified},
        {"HEAD alike", "HEAD", tag, none, none, file, false, Outcome::NotModified},
        {"other methods are answered", "POST", tag, none, none, file, false, Outcome::Full},
        {"weak form of the tag", "GET", "W/" + tag, none, none, file, false, Outcome::NotModified},
        {"star", "GET", "*", none, none, noDate, false, Outcome::NotModified},
        {"other tag", "GET", "\"old\"", none, none, file, false, Outcome::Full},
        {"tag beats the date", "GET", "\"old\"", modified, none, file, false, Outcome::Full},
        {"matching tag, old date", "GET", tag, earlier, none, file, false, Outcome::NotModified},
        {"same date", "GET", none, modified, none, file, false, Outcome::NotModified},
        {"later date", "GET", none, later, none, file, false, Outcome::NotModified},
        {"earlier date", "GET", none, earlier, none, file, false, Outcome::Full},
        {"unreadable date", "GET", none, "soon", none, file, false, Outcome::Full},
        {"date, resource without one", "GET", none, later, none, noDate, false, Outcome::Full},
        {"date and a range", "GET", none, modified, none, file, true, Outcome::NotModified},
        {"tag and a range", "GET", tag, none, none, file, true, Outcome::NotModified},
        {"If-Range tag matches", "GET", none, none, tag, file, true, Outcome::Full},
        {"If-Range old tag", "GET", none, none, "\"old\"", file, true, Outcome::IgnoreRange},
        {"If-Range weak tag never matches", "GET", none, none, "W/" + tag, file, true,
         Outcome::IgnoreRange},
        {"If-Range on a weak tag", "GET", none, none, "W/" + tag, Validators{"W/" + tag, kNov6},
         true, Outcome::IgnoreRange},
        {"If-Range exact date", "GET", none, none, modified, file, true, Outcome::Full},
        {"If-Range later date", "GET", none, none, later, file, true, Outcome::IgnoreRange},
        {"If-Range earlier date", "GET", none, none, earlier, file, true, Outcome::IgnoreRange},
        {"If-Range date, no Last-Modified", "GET", none, none, modified, noDate, true,
         Outcome::IgnoreRange},
        {"If-Range unreadable", "GET", none, none, "whenever", file, true, Outcome::IgnoreRange},
        {"If-Range without a range", "GET", none, none, "\"old\"", file, false, Outcome::Full},
        {"If-Range after a failed If-None-Match", "GET", "\"old\"", none, tag, file, true,
         Outcome::Full},
        {"If-Range after a failed If-Modified-Since", "GET", none, earlier, "\"old\"", file, true,
         Outcome::IgnoreRange},
    };
    for (const auto& c : cases) {
        const RequestConditions conditions{c.ifNoneMatch, c.ifModifiedSince, c.ifRange};
        EXPECT_EQ(DecideConditional(c.method, conditions, c.validators, c.hasRange), c.outcome)
            << c.what;
    }
}

TEST(StrongModifiedTimeTest, OnlyOnceItsSecondHasPassed) {
    // A modified time counts only once the current second is past it. With mtime kNov6 and now
    // kNov6 + 1 it counts. Equal to now, or ahead of now, gives none.
    EXPECT_EQ(StrongModifiedTime(kNov6, kNov6 + 1), kNov6);
    EXPECT_EQ(StrongModifiedTime(kNov6, kNov6 + 86400), kNov6);
    EXPECT_EQ(StrongModifiedTime(kNov6, kNov6), std::nullopt);
    // A date in the future (a clock set wrong) is no validator either.
    EXPECT_EQ(StrongModifiedTime(kNov6 + 5, kNov6), std::nullopt);
}

TEST(EntityTagTest, FileTagNamesInodeSizeAndNanoseconds) {
    // The tag quotes inode, size and modification nanoseconds in hex, joined by dashes. For
    // example, inode 0x1f stays 1f and size 1000 becomes 3e8.
    EXPECT_EQ(FileTag(0x1f, 1000, 784111777123456789LL), "\"1f-3e8-ae1b981c3a4d715\"");
    EXPECT_EQ(FileTag(0, 0, 0), "\"0-0-0\"");
    // Any one of the three tells versions apart.
    const std::set<std::string> tags = {FileTag(1, 2, 3), FileTag(9, 2, 3), FileTag(1, 9, 3),
                                        FileTag(1, 2, 9)};
    EXPECT_EQ(tags.size(), 4u);
}

TEST(EntityTagTest, ContentTagFollowsTheBytes) {
    // The same bytes always give the same tag, and one byte of difference gives another, even a
    // trailing space or a lone NUL. The tag is quoted and holds no spaces, commas or line breaks,
    // so it fits in an If-None-Match list.
    const std::string tag = ContentTag("body{color:red}");
    EXPECT_EQ(tag, ContentTag("body{color:red}"));
    EXPECT_TRUE(tag.starts_with('"') && tag.ends_with('"') && tag.size() > 2) << tag;
    EXPECT_EQ(tag.find_first_of(" ,\r\n", 0), std::string::npos) << tag;
    const std::set<std::string> tags = {tag, ContentTag("body{color:blue}"), ContentTag(""),
                                        ContentTag(std::string_view("\0", 1)),
                                        ContentTag("body{color:red} ")};
    EXPECT_EQ(tags.size(), 5u);
}

TEST(EntityTagTest, ListingTagChangesWithEachPart) {
    const std::string tag = ListingTag(7, 3, "/srv/share/", "/");
    EXPECT_EQ(tag, ListingTag(7, 3, "/srv/share/", "/"));
    const std::set<std::string> tags = {
        tag,
        ListingTag(8, 3, "/srv/share/", "/"),
        ListingTag(7, 4, "/srv/share/", "/"),
        ListingTag(7, 3, "/srv/other/", "/"),
        ListingTag(7, 3, "/srv/share/", "/Music/"),
        // The boundary between the folder and the path counts.
        ListingTag(7, 3, "/srv/share", "//"),
    };
    EXPECT_EQ(tags.size(), 6u);
    // A listing tag sent back alone as an If-None-Match list matches itself.
    EXPECT_TRUE(NoneMatchListMatches(tag, tag));
}

}  // namespace
}  // namespace tarnbrook
