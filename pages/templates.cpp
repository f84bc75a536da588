/*
 * Holds the classic page templates with $Name$-style placeholders and turns them once into
 * PreparedPages for a given frame, style sheet and date. PreparePages fills in the frame tables,
 * then the theme colours, then clears the title and note and adds the viewport line; for the
 * modern look it then swaps in the modern not-found answer and message frame. A plug-in's answer
 * later goes into MessagePage at $Message$, either through BuildPluginAnswer or by splitting the
 * page around that place with SplitMessagePage.
 */
#include "pages/templates.h"

#include <cstddef>

#include "pages/http_headers.h"
#include "pages/modern_look.h"
#include "pages/web_resources.h"

namespace tarnbrook {

namespace {

// Listing page head: HTML head, page frame head, the listing table's header row.
constexpr std::string_view kListHeadText =
    "<html>\r\n"
    "<head>\r\n"
    "<title>$Title$</title>\r\n"
    "<link href=\"/web.css\" rel=stylesheet type=text/css>\r\n"
    "</head>\r\n"
    "\r\n"
    "<body bgcolor=\"$Color1$\">\r\n"
    "$HeadTable$\r\n"
    "$DisplayNote$\r\n"
    "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\" height=\"70%\">\r\n"
    "  <tr valign=\"top\"> \r\n"
    "    <td> \r\n"
    "      <table width=\"100%\" border=\"1\" cellspacing=\"2\" cellpadding=\"1\" "
    "bgcolor=\"$Color2$\" bordercolor=\"$Color6$\">\r\n"
    "        <tr align=\"center\" bgcolor=\"$Color3$\">\r\n"
    "          <td width=\"3%\"><a href=\"JavaScript:history.back()\"><img src=\"/icon15.gif\" "
    "width=\"16\" height=\"16\" border=\"0\"></a></td>\r\n"
    "          <td width=\"55%\"><font color=\"#FFFFFF\"><b>Name</b></font></td>\r\n"
    "          <td width=\"17%\"><font color=\"#FFFFFF\"><b>Size(bytes)</b></font></td>\r\n"
    "          <td width=\"25%\"><font color=\"#FFFFFF\"><b>Modified</b></font></td>\r\n"
    "        </tr>\r\n";

// Listing rows for a folder and for a file; they differ only in colour.
constexpr std::string_view kFolderRowText =
    "<tr bgcolor=\"$Color4$\">\r\n"
    "<td width=\"3%\" align=\"center\"><img src=\"/$P$.gif\" width=\"16\" height=\"16\" "
    "border=\"0\"></td>\r\n"
    "<td width=\"55%\">$Name$</td>\r\n"
    "<td width=\"17%\" align=\"right\">$Size$&nbsp;</td>\r\n"
    "<td width=\"25%\" align=\"center\">$Date$</td>\r\n"
    "</tr>\r\n";
constexpr std::string_view kFileRowText =
    "<tr bgcolor=\"$Color5$\">\r\n"
    "<td width=\"3%\" align=\"center\"><img src=\"/$P$.gif\" width=\"16\" height=\"16\" "
    "border=\"0\"></td>\r\n"
    "<td width=\"55%\">$Name$</td>\r\n"
    "<td width=\"17%\" align=\"right\">$Size$&nbsp;</td>\r\n"
    "<td width=\"25%\" align=\"center\">$Date$</td>\r\n"
    "</tr>\r\n";

// Listing page foot: closes the listing table, then the page frame foot.
constexpr std::string_view kListFootText =
    "      </table>\r\n"
    "    </td>\r\n"
    "  </tr>\r\n"
    "</table>\r\n"
    "$FootTable$\r\n"
    "</body>\r\n"
    "</html>\r\n";

// Uses an upper-case <HEAD>, which is why WithViewportLine also looks for that form.
constexpr std::string_view kNotFoundText =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\r\n"
    "<HTML><HEAD>\r\n"
    "<TITLE>404 Not Found</TITLE>\r\n"
    "</HEAD><BODY>\r\n"
    "<H1>Not Found</H1>\r\n"
    "Requested URL was not found on this server.<P>\r\n"
    "</BODY></HTML>\r\n";

// The frame into which a plug-in's answer is placed.
constexpr std::string_view kMessagePageText =
    "<html>\r\n"
    "<head>\r\n"
    "<title>$Title$</title>\r\n"
    "<link href=\"/web.css\" rel=stylesheet type=text/css>\r\n"
    "</head>\r\n"
    "\r\n"
    "<body bgcolor=\"$Color1$\">\r\n"
    "$HeadTable$\r\n"
    "$DisplayNote$\r\n"
    "\r\n"
    "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\" height=\"70%\">\r\n"
    "  <tr align=\"center\"> \r\n"
    "    <td>$Message$</td>\r\n"
    "  </tr>\r\n"
    "</table>\r\n"
    "$FootTable$\r\n"
    "</body>\r\n"
    "</html>\r\n";

// $LinkOnHead$ receives the frame's head link and the colours come from the theme; PreparePages
// fills both.
constexpr std::string_view kHeadTableText =
    "<table width=\"100%\" border=\"1\" cellspacing=\"2\" cellpadding=\"1\" bgcolor=\"$Color2$\" "
    "bordercolor=\"$Color6$\">\r\n"
    "  <tr> \r\n"
    "    <td height=\"28\">\r\n"
    "      <table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\r\n"
    "        <tr>\r\n"
    "          <td width=\"56%\">$LinkOnHead$</td>\r\n"
    "          <td align=\"right\" width=\"44%\"><a "
    "href=\"JavaScript:history.back()\">&lt;&lt;&lt;Back</a>&nbsp;<a "
    "href=\"/\">Home</a>&nbsp;</td>\r\n"
    "        </tr>\r\n"
    "      </table>\r\n"
    "    </td>\r\n"
    "  </tr>\r\n"
    "</table>";

constexpr std::string_view kFootTableText =
    "<table width=\"100%\" border=\"1\" cellspacing=\"2\" cellpadding=\"1\" bgcolor=\"$Color2$\" "
    "bordercolor=\"$Color6$\">\r\n"
    "  <tr align=\"center\"> \r\n"
    "    <td height=\"27\">$LinkOnFoot$</td>\r\n"
    "  </tr>\r\n"
    "</table>";

}  // namespace

// Only the two links are set; every other field keeps what PageFrame itself initializes.
PageFrame DefaultPageFrame() {
    PageFrame frame;
    frame.HeadLink = "<b>&nbsp;<a href=\"/\">Tarnbrook</a></b>";
    frame.FootLink = "<a href=\"/\">Powered by Tarnbrook Pro</a>";
    return frame;
}

// Any number not listed gives an empty view.
std::string_view TemplateText(int number) {
    switch (number) {
        case 101:
            return kListHeadText;
        case 102:
            return kFolderRowText;
        case 103:
            return kFileRowText;
        case 104:
            return kListFootText;
        case 105:
            return kNotFoundText;
        case 110:
            return kMessagePageText;
        case 114:
            return kHeadTableText;
        case 115:
            return kFootTableText;
        default:
            return {};
    }
}

// An empty find returns the text unchanged, since find("") would hit at every position. The search
// resumes after each hit in the source, so replacement text is never rescanned: ReplaceAll("aa",
// "a", "aa") gives "aaaa", and "aaa" with find "aa" replaces once, leaving the last "a".
std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement) {
    if (find.empty()) return std::string(text);
    std::string result;
    result.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit = text.find(find); hit != std::string_view::npos;
         hit = text.find(find, pos)) {
        result.append(text, pos, hit - pos);
        result.append(replacement);
        pos = hit + find.size();
    }
    result.append(text, pos);
    return result;
}

// theme[i] replaces "$Color(i+1)$", so theme[2] fills "$Color3$"; each pass scans the previous
// pass's output.
std::string ApplyTheme(std::string_view text, const std::array<std::string, 6>& theme) {
    std::string result(text);
    for (std::size_t i = 0; i < theme.size(); ++i) {
        result = ReplaceAll(result, "$Color" + std::to_string(i + 1) + "$", theme[i]);
    }
    return result;
}

// Tries "<head>" before "<HEAD>", inserts after the first match only, and returns the page
// unchanged when neither occurs; each call inserts again, so a piece must pass through it once.
std::string WithViewportLine(std::string_view page) {
    for (const std::string_view opening : {"<head>\r\n", "<HEAD>\r\n"}) {
        if (const std::size_t at = page.find(opening); at != std::string_view::npos) {
            std::string result(page);
            result.insert(at + opening.size(), kViewportLine);
            return result;
        }
    }
    return std::string(page);
}

PreparedPages PreparePages(const PageFrame& frame, std::string_view styleSheet,
                           std::string_view date, PageLook look) {
    PreparedPages pages;
    pages.Look = look;
    // The classic not-found answer is built first and replaced below for the modern look.
    pages.NotFoundAnswer = WrapPage(WithViewportLine(kNotFoundText), date, PageStatus::NotFound);
    // A complete answer whose body is empty.
    pages.EmptyAnswer = WrapPage("", date);

    pages.ListHead = kListHeadText;
    pages.FolderRow = kFolderRowText;
    pages.FileRow = kFileRowText;
    pages.ListFoot = kListFootText;
    pages.MessagePage = kMessagePageText;
    // The links go into the tables before the tables go into the pages.
    const std::string headTable = ReplaceAll(kHeadTableText, "$LinkOnHead$", frame.HeadLink);
    const std::string footTable = ReplaceAll(kFootTableText, "$LinkOnFoot$", frame.FootLink);

    // The tables go in before the theme so that their colours are themed too.
    const std::string_view head = frame.ShowHeadTable ? std::string_view(headTable) : "";
    pages.ListHead = ReplaceAll(pages.ListHead, "$HeadTable$", head);
    pages.MessagePage = ReplaceAll(pages.MessagePage, "$HeadTable$", head);
    // A hidden table is replaced by an empty string, leaving its line break behind.
    const std::string_view foot = frame.ShowFootTable ? std::string_view(footTable) : "";
    pages.ListFoot = ReplaceAll(pages.ListFoot, "$FootTable$", foot);
    pages.MessagePage = ReplaceAll(pages.MessagePage, "$FootTable$", foot);

    // Only colours are filled here; $P$, $Name$, $Size$ and $Date$ remain in the row pieces.
    for (std::string* piece :
         {&pages.ListHead, &pages.FolderRow, &pages.FileRow, &pages.ListFoot, &pages.MessagePage}) {
        *piece = ApplyTheme(*piece, frame.PageTheme);
    }

    // Both style answers are built whatever the look.
    pages.StyleAnswer = BuildStyleAnswer(styleSheet, date);
    pages.ModernStyleAnswer = BuildModernStyleAnswer(date);

    // Generated pages carry an empty title and no note; the note's line stays.
    for (std::string* piece : {&pages.ListHead, &pages.MessagePage}) {
        *piece = ReplaceAll(*piece, "$Title$", "");
        *piece = ReplaceAll(*piece, "$DisplayNote$", "");
        *piece = WithViewportLine(*piece);
    }

    // The modern frame replaces MessagePage after theming, so the theme and the frame tables do
    // not reach it.
    if (look == PageLook::Modern) {
        pages.NotFoundAnswer = WrapModernPage(ModernNotFoundPage(), date, PageStatus::NotFound);
        pages.MessagePage = ModernMessageFrame();
    }

    // Icon n is stored at index n - 1.
    for (int n = 1; n <= kIconCount; ++n) {
        pages.IconAnswers[static_cast<std::size_t>(n - 1)] = BuildIconAnswer(n, date);
    }
    return pages;
}

std::optional<PageAround> SplitMessagePage(const PreparedPages& pages) {
    constexpr std::string_view kPlace = "$Message$";
    const std::string_view page = pages.MessagePage;
    const auto at = page.find(kPlace);
    if (at == std::string_view::npos || page.find(kPlace, at + 1) != std::string_view::npos)
        return std::nullopt;
    return PageAround{page.substr(0, at), page.substr(at + kPlace.size())};
}

// The answer is inserted as is at every $Message$; the modern look adds the policy header through
// WrapModernPage.
std::string BuildPluginAnswer(const PreparedPages& pages, std::string_view answer,
                              std::string_view date) {
    const std::string page = ReplaceAll(pages.MessagePage, "$Message$", answer);
    return pages.Look == PageLook::Modern ? WrapModernPage(page, date) : WrapPage(page, date);
}

}  // namespace tarnbrook
