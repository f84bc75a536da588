// Built-in page templates, the colour theme and the pieces prepared at every
// service start.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tarnbrook {

inline constexpr int kIconCount = 23;

// The line in every generated page's head that lets phones show it at their
// own width instead of a zoomed-out desktop page.
inline constexpr std::string_view kViewportLine =
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n";

// Which page set the service serves.
enum class PageLook { Classic, Modern };

// The frame and colours of every generated page.
struct PageFrame {
    std::array<std::string, 6> PageTheme{"#FFFFFF", "#CCCCFF", "#9999FF",
                                         "#CCCCFF", "#ECECFF", "#FFFFFF"};
    bool ShowHeadTable = true;
    bool ShowFootTable = true;
    std::string HeadLink;
    std::string FootLink;
};

// HeadLink and FootLink leading to the share's home "/", which always answers.
PageFrame DefaultPageFrame();
// Kept for callers that still hand in a site address: no link leads there.
inline PageFrame DefaultPageFrame([[maybe_unused]] std::string_view siteAddress) {
    return DefaultPageFrame();
}

// Template texts by number (101-105, 110, 114, 115); "" for other numbers.
std::string_view TemplateText(int number);

// Every occurrence of find replaced, left to right, never re-searching what
// was inserted. An empty find leaves the text unchanged.
std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement);
// $Color1$ .. $Color6$ replaced by the theme's colours, in that order.
std::string ApplyTheme(std::string_view text, const std::array<std::string, 6>& theme);
// kViewportLine put after the line that opens the page's head ("<head>" or
// "<HEAD>" and its CR LF); the page unchanged when it has no such line.
std::string WithViewportLine(std::string_view page);

struct PreparedPages {
    PageLook Look = PageLook::Classic;
    std::string ListHead;
    std::string FolderRow;
    std::string FileRow;
    std::string ListFoot;
    std::string MessagePage;
    std::string NotFoundAnswer;                       // complete answer, 404
    std::string EmptyAnswer;                          // complete answer, 200 with no body
    std::string StyleAnswer;                          // complete answer for /web.css
    std::string ModernStyleAnswer;                    // complete answer, kModernStyleSheetPath
    std::array<std::string, kIconCount> IconAnswers;  // complete answers, icon n at n-1
};

// Builds every piece. styleSheet is the owner's web.css text, or the built-in
// one when the owner has none; date is the Date text of the stored answers.
// The modern look has its own not-found page and message frame; the
// listing pieces stay the classic ones.
PreparedPages PreparePages(const PageFrame& frame, std::string_view styleSheet,
                           std::string_view date, PageLook look = PageLook::Classic);

// The message page before and after the place of a plug-in's answer, so that
// a large answer can be sent from its file between them; nothing when the
// page does not hold exactly one such place.
struct PageAround {
    std::string_view before;
    std::string_view after;
};
std::optional<PageAround> SplitMessagePage(const PreparedPages& pages);

// The message page around a plug-in's answer text: a complete 200 answer.
std::string BuildPluginAnswer(const PreparedPages& pages, std::string_view answer,
                              std::string_view date);

}  // namespace tarnbrook
