/*
 * Checks the classic page templates: ReplaceAll, colour themes, the numbered template texts, the
 * default page frame, and the pieces PreparePages fills ahead of time (list head, rows, foot,
 * message page and complete HTTP answers). PreparePagesTest builds one PreparedPages from the
 * default frame, a small style sheet and a fixed date, and each test reads its fields. Some checks
 * rebuild a piece themselves from TemplateText and ReplaceAll, which pins the substitution order
 * and the single added viewport line.
 */
#include "pages/templates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pages/http_headers.h"
#include "pages/web_resources.h"

namespace tarnbrook {
namespace {

constexpr std::string_view kDate = "Mon, 3 Feb 2003 08:05:09 GMT";
constexpr std::string_view kSite = "http://site.example";

// Counts non-overlapping matches, because each search resumes after the whole hit: Count("$$$$",
// "$$") is 2.
std::size_t Count(std::string_view text, std::string_view find) {
    std::size_t count = 0;
    for (std::size_t pos = text.find(find); pos != std::string_view::npos;
         pos = text.find(find, pos + find.size())) {
        ++count;
    }
    return count;
}

bool Contains(std::string_view text, std::string_view find) {
    return text.find(find) != std::string_view::npos;
}

// Expected: matches are replaced left to right without overlap ("aaa" gives "ba"). An empty find
// leaves the text unchanged, and inserted text is not searched again. Matching respects letter
// case, and bytes are handled opaquely, so UTF-8 survives.
TEST(ReplaceAllTest, Cases) {
    const struct {
        std::string_view text, find, replacement, result;
    } cases[] = {
        {"a $X$ b $X$", "$X$", "1", "a 1 b 1"},
        {"$X$$X$", "$X$", "", ""},
        {"no match", "$X$", "1", "no match"},
        {"unchanged", "", "1", "unchanged"},
        {"", "$X$", "1", ""},
        {"[$X$]", "$X$", "<$X$>", "[<$X$>]"},  // inserted text is not searched again
        {"aaa", "aa", "b", "ba"},
        {"$x$ $X$", "$X$", "1", "$x$ 1"},  // exact letter case
        {"caf\xC3\xA9 $X$", "$X$", "\xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceAll(c.text, c.find, c.replacement), c.result) << c.text;
    }
}

// $Color1$ to $Color6$ map to theme[0] to theme[5], and every occurrence is replaced. $Color7$ has
// no slot and stays as written.
TEST(ApplyThemeTest, ReplacesEveryColour) {
    const std::array<std::string, 6> theme{"#000001", "#000002", "#000003",
                                           "#000004", "#000005", "#000006"};
    EXPECT_EQ(ApplyTheme("$Color6$ $Color1$ $Color2$ $Color3$ $Color4$ $Color5$ $Color1$ $Color7$",
                         theme),
              "#000006 #000001 #000002 #000003 #000004 #000005 #000001 $Color7$");
}

// The lengths pin each known text byte for byte. Text 103 is text 102 with $Color4$ changed to
// $Color5$, and ids outside the known set give an empty string.
TEST(TemplateTextTest, KnownTextsAndOthersEmpty) {
    EXPECT_EQ(TemplateText(105).size(), 195u);
    EXPECT_TRUE(
        TemplateText(105).starts_with("<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">"));
    EXPECT_TRUE(TemplateText(105).ends_with("on this server.<P>\r\n</BODY></HTML>\r\n"));
    EXPECT_EQ(TemplateText(101).size(), 805u);
    EXPECT_EQ(TemplateText(102).size(), 245u);
    EXPECT_EQ(TemplateText(104).size(), 77u);
    EXPECT_EQ(TemplateText(110).size(), 337u);
    EXPECT_EQ(TemplateText(114).size(), 462u);
    EXPECT_EQ(TemplateText(115).size(), 187u);
    EXPECT_TRUE(TemplateText(114).ends_with("</table>"));
    EXPECT_TRUE(TemplateText(115).ends_with("</table>"));
    EXPECT_EQ(ReplaceAll(TemplateText(102), "$Color4$", "$Color5$"), TemplateText(103));
    for (const int other : {0, 100, 106, 111, 116}) {
        EXPECT_EQ(TemplateText(other), "") << other;
    }
}

// The site argument doesn't reach the head link, which matches the no-argument frame, and the foot
// link holds no absolute URL.
TEST(PageFrameTest, DefaultLinksLeadToTheSharesHome) {
    const PageFrame frame = DefaultPageFrame(kSite);
    // Both lead to the share's home, which this server always answers.
    EXPECT_EQ(frame.HeadLink, "<b>&nbsp;<a href=\"/\">Tarnbrook</a></b>");
    EXPECT_EQ(frame.FootLink, "<a href=\"/\">Powered by Tarnbrook Pro</a>");
    EXPECT_EQ(frame.HeadLink, DefaultPageFrame().HeadLink);
    EXPECT_EQ(frame.FootLink.find("http"), std::string::npos);
    EXPECT_TRUE(frame.ShowHeadTable);
    EXPECT_TRUE(frame.ShowFootTable);
}

// frame_ is declared before pages_, so it is ready when pages_ is built from it. gtest builds a
// new fixture for each test.
class PreparePagesTest : public ::testing::Test {
  protected:
    PageFrame frame_ = DefaultPageFrame(kSite);
    PreparedPages pages_ = PreparePages(frame_, "p {color: red}\r\n", kDate);
};

// No '$' may remain, so every placeholder in the head was filled. The title is left empty.
TEST_F(PreparePagesTest, ListHeadIsFramedAndThemed) {
    const std::string& head = pages_.ListHead;
    EXPECT_TRUE(Contains(head, "<title></title>"));
    EXPECT_TRUE(Contains(head, "<body bgcolor=\"#FFFFFF\">\r\n<table width=\"100%\" border=\"1\""));
    EXPECT_TRUE(Contains(head, "<td width=\"56%\">" + frame_.HeadLink + "</td>"));
    EXPECT_TRUE(Contains(head, "bgcolor=\"#CCCCFF\" bordercolor=\"#FFFFFF\""));
    EXPECT_TRUE(Contains(head, "<tr align=\"center\" bgcolor=\"#9999FF\">"));
    // The note's line stays, empty, between the head table and the listing table.
    EXPECT_TRUE(Contains(head, "</table>\r\n\r\n<table width=\"100%\" border=\"0\""));
    EXPECT_EQ(Count(head, "$"), 0u);
}

// Four placeholders appear once each in each row, and 8 dollar signs is 4 placeholders times 2, so
// no other placeholder survives.
TEST_F(PreparePagesTest, RowsAndFoot) {
    EXPECT_TRUE(pages_.FolderRow.starts_with("<tr bgcolor=\"#CCCCFF\">\r\n"));
    EXPECT_TRUE(pages_.FileRow.starts_with("<tr bgcolor=\"#ECECFF\">\r\n"));
    for (const std::string* row : {&pages_.FolderRow, &pages_.FileRow}) {
        for (const std::string_view placeholder : {"$P$", "$Name$", "$Size$", "$Date$"}) {
            EXPECT_EQ(Count(*row, placeholder), 1u) << placeholder;
        }
        EXPECT_EQ(Count(*row, "$"), 8u);
    }
    EXPECT_TRUE(Contains(pages_.ListFoot, "<td height=\"27\">" + frame_.FootLink + "</td>"));
    EXPECT_TRUE(pages_.ListFoot.ends_with("</table>\r\n</body>\r\n</html>\r\n"));
    EXPECT_EQ(Count(pages_.ListFoot, "$"), 0u);
}

// The two '$' are those of $Message$, so every other placeholder was filled.
TEST_F(PreparePagesTest, MessagePageKeepsOnlyTheMessagePlaceholder) {
    const std::string& page = pages_.MessagePage;
    EXPECT_EQ(Count(page, "$Message$"), 1u);
    EXPECT_EQ(Count(page, "$"), 2u);
    EXPECT_TRUE(Contains(page, frame_.HeadLink));
    EXPECT_TRUE(Contains(page, frame_.FootLink));
    EXPECT_TRUE(Contains(page, "<title></title>"));
}

// The not-found answer's body is template 105 with the viewport line added. 265 minus the 195-byte
// template means that line is 70 bytes.
TEST_F(PreparePagesTest, CompleteAnswers) {
    const std::string notFound = pages_.NotFoundAnswer;
    EXPECT_TRUE(notFound.starts_with("HTTP/1.1 404 Not Found\r\n"));
    // The 195-byte page and its viewport line.
    EXPECT_TRUE(Contains(notFound, "\r\nContent-Length: 265\r\n\r\n"));
    EXPECT_TRUE(notFound.ends_with("\r\n\r\n" + WithViewportLine(TemplateText(105))));

    EXPECT_EQ(pages_.EmptyAnswer,
              "HTTP/1.1 200 OK\r\nServer: Tarnbrook\r\nConnection: close\r\nDate: Mon, 3 Feb 2003 "
              "08:05:09 GMT\r\n"
              "Content-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(pages_.StyleAnswer, BuildStyleAnswer("p {color: red}\r\n", kDate));
    for (int n = 1; n <= kIconCount; ++n) {
        // Icon n sits at index n - 1.
        EXPECT_EQ(pages_.IconAnswers[static_cast<std::size_t>(n - 1)], BuildIconAnswer(n, kDate));
    }
}

// Expected: the viewport line goes after the first head opening and its CRLF, matched without
// regard to case. A second head is left alone, and text with no head is unchanged. Each expected
// text marks the insertion point with "$V", which ReplaceAll turns into kViewportLine.
TEST(WithViewportLineTest, FollowsTheHeadOpening) {
    const struct {
        std::string_view page, result;
    } cases[] = {
        {"<html>\r\n<head>\r\n<title>", "<html>\r\n<head>\r\n$V<title>"},
        {"<HTML><HEAD>\r\n<TITLE>", "<HTML><HEAD>\r\n$V<TITLE>"},
        {"<head>\r\n<head>\r\n", "<head>\r\n$V<head>\r\n"},
        {"no head here", "no head here"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithViewportLine(c.page), ReplaceAll(c.result, "$V", kViewportLine)) << c.page;
    }
}

TEST_F(PreparePagesTest, EveryClassicPageGainsOnlyTheViewportLine) {
    // The prepared pieces are the templates' own text plus exactly one line.
    const struct {
        const std::string* piece;
        std::string_view head;
    } cases[] = {
        {&pages_.ListHead, "<html>\r\n<head>\r\n"},
        {&pages_.MessagePage, "<html>\r\n<head>\r\n"},
        {&pages_.NotFoundAnswer, "<HTML><HEAD>\r\n"},
    };
    for (const auto& c : cases) {
        const std::size_t at = c.piece->find(c.head);
        ASSERT_NE(at, std::string::npos) << c.head;
        // The viewport line must sit directly after the head opening, and each piece must have
        // exactly one.
        EXPECT_EQ(c.piece->substr(at + c.head.size(), kViewportLine.size()), kViewportLine);
        EXPECT_EQ(Count(*c.piece, "name=\"viewport\""), 1u);
    }
    // Only the length is compared. The expected text takes template 101, fills $HeadTable$ with
    // template 114 after its head link is filled, empties $Title$ and $DisplayNote$, and applies
    // the theme last.
    EXPECT_EQ(
        pages_.ListHead.size() - kViewportLine.size(),
        ApplyTheme(ReplaceAll(ReplaceAll(ReplaceAll(TemplateText(101), "$HeadTable$",
                                                    ReplaceAll(TemplateText(114), "$LinkOnHead$",
                                                               frame_.HeadLink)),
                                         "$Title$", ""),
                              "$DisplayNote$", ""),
                   frame_.PageTheme)
            .size());
}

// Hiding both tables leaves their lines empty, so three CRLFs follow the body tag. The body colour
// comes from PageTheme[0], so the changed first colour shows there.
TEST(PreparePagesFrameTest, HiddenTablesLeaveEmptyPlaces) {
    PageFrame frame = DefaultPageFrame(kSite);
    frame.ShowHeadTable = false;
    frame.ShowFootTable = false;
    frame.PageTheme[0] = "#123456";
    const PreparedPages pages = PreparePages(frame, BuiltinStyleSheet(), kDate);
    for (const std::string* piece : {&pages.ListHead, &pages.ListFoot, &pages.MessagePage}) {
        EXPECT_FALSE(Contains(*piece, "Tarnbrook</a>"));
        EXPECT_FALSE(Contains(*piece, "Powered by"));
    }
    EXPECT_TRUE(Contains(pages.ListHead, "<body bgcolor=\"#123456\">\r\n\r\n\r\n<table"));
    EXPECT_TRUE(pages.ListFoot.ends_with("</table>\r\n\r\n</body>\r\n</html>\r\n"));
}

}  // namespace
}  // namespace tarnbrook
