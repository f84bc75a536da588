/*
 * Checks the pieces of the modern look: the Content-Security-Policy text and its header line,
 * wrapped HTTP answers, the style sheet with inline icons, the not-found page and message frame,
 * and what PreparePages chooses when PageLook::Modern is asked for. The policy's script hash is
 * recomputed here from ModernFilterScript, which ties the policy to the exact bytes of the script.
 */
#include "pages/modern_look.h"

#include <gtest/gtest.h>

#include <string>

#include "pages/icons/icon_images.h"
#include "pages/listing.h"
#include "pages/templates.h"
#include "pages/web_resources.h"
#include "platform/sodium_codecs.h"

namespace tarnbrook {
namespace {

// A fixed Date value lets whole answers compare byte for byte.
constexpr std::string_view kDate = "Mon, 3 Feb 2003 08:05:09 GMT";

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

TEST(SecurityPolicyTest, AllowsOnlyThisServerAndTheFilterScript) {
    const std::string policy = ModernSecurityPolicy();
    // The script source is the base64 SHA-256 of the filter script in CSP's quoted form, so any
    // edit to the script changes the expected policy.
    const std::string hash = "'sha256-" + Base64(Sha256(ModernFilterScript())) + "'";
    EXPECT_EQ(policy, "default-src 'none'; style-src 'self'; img-src 'self' data:; script-src " +
                          hash + "; form-action 'self'; base-uri 'none'; frame-ancestors 'none'");
    // With no CR or LF, the policy fits in a single header line.
    EXPECT_FALSE(Contains(policy, "\r"));
    EXPECT_FALSE(Contains(policy, "\n"));
}

TEST(ModernAnswersTest, PagesCarryThePolicyHeader) {
    // The body "<p>x</p>" is 8 bytes, hence Content-Length 8. The policy line must be the last
    // header, directly before the blank line and the body.
    const std::string answer = WrapModernPage("<p>x</p>", kDate, PageStatus::NotFound);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 404 Not Found\r\n"));
    EXPECT_TRUE(Contains(answer, "\r\n" + ModernPolicyHeaderLine() + "\r\n<p>x</p>"));
    EXPECT_EQ(ModernPolicyHeaderLine(),
              "Content-Security-Policy: " + ModernSecurityPolicy() + "\r\n");
    EXPECT_TRUE(Contains(answer, "\r\nContent-Length: 8\r\n"));
}

TEST(ModernStyleSheetTest, EveryIconInlineAndBothLooks) {
    const std::string sheet = ModernStyleSheet();
    // Each icon from 1 to kIconCount needs its own class carrying a base64 GIF data URL.
    for (int n = 1; n <= kIconCount; ++n) {
        EXPECT_TRUE(Contains(sheet, ".i" + std::to_string(n) +
                                        "{background-image:url(data:image/gif;base64," +
                                        Base64(IconImage(n)) + ")}"))
            << n;
    }
    EXPECT_TRUE(Contains(sheet, "@media (prefers-color-scheme:dark)"));
    // Nothing from elsewhere: the only addresses are data: ones.
    EXPECT_FALSE(Contains(sheet, "http"));
    EXPECT_FALSE(Contains(sheet, "@import"));
    // The modern style answer must equal the generic style answer built over the same sheet text.
    EXPECT_EQ(BuildModernStyleAnswer(kDate), BuildStyleAnswer(sheet, kDate));
}

TEST(ModernPagesTest, NotFoundAndMessageFrame) {
    for (const std::string& page : {ModernNotFoundPage(), ModernMessageFrame()}) {
        EXPECT_TRUE(Contains(page, kViewportLine));
        EXPECT_TRUE(Contains(page, "href=\"/.tarnbrook/modern.css\""));
        EXPECT_TRUE(page.ends_with("</html>\r\n"));
    }
    EXPECT_TRUE(Contains(ModernNotFoundPage(), "<h1>Not Found</h1>"));
    // find equal to rfind means $Message$ occurs at most once. If it is absent, both return npos.
    EXPECT_EQ(ModernMessageFrame().find("$Message$"), ModernMessageFrame().rfind("$Message$"));
}

TEST(ModernPreparedPagesTest, LookChoosesTheNotFoundPageAndMessageFrame) {
    const PreparedPages modern =
        PreparePages(DefaultPageFrame(), BuiltinStyleSheet(), kDate, PageLook::Modern);
    EXPECT_EQ(modern.Look, PageLook::Modern);
    EXPECT_EQ(modern.NotFoundAnswer,
              WrapModernPage(ModernNotFoundPage(), kDate, PageStatus::NotFound));
    EXPECT_EQ(modern.MessagePage, ModernMessageFrame());
    // In the modern look a plugin answer carries the policy, and the message HTML is placed inside
    // main unescaped.
    const std::string answer = BuildPluginAnswer(modern, "<b>hi</b>", kDate);
    EXPECT_TRUE(Contains(answer, "Content-Security-Policy: "));
    EXPECT_TRUE(Contains(answer, "<main class=\"message\">\r\n<b>hi</b>\r\n</main>"));

    // Without a look argument PreparePages gives the classic look, whose plugin answers have no
    // policy header.
    const PreparedPages classic = PreparePages(DefaultPageFrame(), BuiltinStyleSheet(), kDate);
    EXPECT_EQ(classic.Look, PageLook::Classic);
    EXPECT_FALSE(Contains(BuildPluginAnswer(classic, "x", kDate), "Content-Security-Policy"));
    // Both serve the modern sheet at its own address.
    EXPECT_EQ(classic.ModernStyleAnswer, BuildModernStyleAnswer(kDate));
    EXPECT_EQ(modern.ModernStyleAnswer, classic.ModernStyleAnswer);

    // The plug-ins area's listing, built through the shared entry point.
    FolderListing listing{{{"Message", 0, {}}}, {}};
    EXPECT_TRUE(BuildListingBody(modern, listing, "/Plugins/").starts_with("<!DOCTYPE html>"));
    EXPECT_FALSE(Contains(BuildListingBody(modern, listing, "/Plugins/"), "?zip"));
}

}  // namespace
}  // namespace tarnbrook
