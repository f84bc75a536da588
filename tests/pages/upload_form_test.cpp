// The upload folder's additions to its listing: the classic form, the page
// that answers it, and the modern drop zone with its widened policy.
#include "pages/upload_form.h"

#include <gtest/gtest.h>

#include <string>

#include "pages/modern_look.h"
#include "pages/upload_drop_zone.h"
#include "platform/sodium_codecs.h"

namespace tarnbrook {
namespace {

// True when part occurs anywhere in text; an empty part always counts as found, because find
// returns 0 for it.
bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The sample page holds "</body>" twice, the first time inside a paragraph, and the form must go
// before the last one only. The folder path contains a space and quotes, so the form's action must
// percent-encode them, giving "/My%20%22Box%22/".
TEST(UploadFormTest, GoesBeforeTheLastBodyEndAndPostsToTheFolder) {
    const std::string page = "<html><body><p>a</body> text</p>\r\n</body>\r\n</html>\r\n";
    const std::string with = WithUploadForm(page, "/My \"Box\"/");
    const std::string form = UploadFormHtml("/My \"Box\"/");
    EXPECT_EQ(with, "<html><body><p>a</body> text</p>\r\n" + form + "</body>\r\n</html>\r\n");
    EXPECT_TRUE(Contains(form, "action=\"/My%20%22Box%22/\""));
    EXPECT_TRUE(Contains(form, "enctype=\"multipart/form-data\""));
    EXPECT_TRUE(Contains(form, "<input type=\"file\" name=\"files\" multiple>"));
    // A page without an end gets the form at its end.
    EXPECT_EQ(WithUploadForm("<p>x</p>", "/a/"), "<p>x</p>" + UploadFormHtml("/a/"));
}

// An entry with a non-empty second field becomes a link built from that second field. An entry
// whose second field is empty is listed as plain text, "first: message". Link text is
// HTML-escaped, and hrefs are percent-encoded down to the parentheses ("%281%29").
TEST(UploadFormTest, ReceivedPageNamesFilesEscapedAndLinksBack) {
    const std::string page =
        BuildUploadReceivedPage({{"<b>.txt", "<b>.txt", "", 3},
                                 {"x/..", "", "this name cannot be uploaded", 0},
                                 {"a b.txt", "a b (1).txt", "", 1}},
                                "/In box/");
    EXPECT_TRUE(Contains(page, "<h1>Files received</h1>"));
    EXPECT_TRUE(Contains(page, "<a href=\"/In%20box/%3Cb%3E.txt\">&lt;b&gt;.txt</a>"));
    EXPECT_TRUE(Contains(page, "<a href=\"/In%20box/a%20b%20%281%29.txt\">a b (1).txt</a>"));
    EXPECT_TRUE(Contains(page, "<li>x/..: this name cannot be uploaded</li>"));
    EXPECT_TRUE(Contains(page, "<a href=\"/In%20box/\">Back to the folder</a>"));
    // No raw "<b>" appears anywhere, which shows that the name was escaped both in the link and in
    // its text.
    EXPECT_FALSE(Contains(page, "<b>"));
    // An empty list changes the heading rather than showing an empty list.
    const std::string none = BuildUploadReceivedPage({}, "/");
    EXPECT_TRUE(Contains(none, "<h1>No file was received</h1>"));
}

// Each hash is the base64 form of the SHA-256 of the exact script text, quoted as 'sha256-…' the
// way Content-Security-Policy names inline scripts. Widening puts the drop zone's hash after the
// filter's hash and appends connect-src 'self'; the other directives stay as they were.
TEST(UploadDropZoneTest, PolicyAllowsItsScriptAndThisServerOnly) {
    const std::string hash = "'sha256-" + Base64(Sha256(UploadDropZoneScript())) + "'";
    const std::string filter = "'sha256-" + Base64(Sha256(ModernFilterScript())) + "'";
    EXPECT_EQ(WidenPolicyForDropZone(ModernSecurityPolicy()),
              "default-src 'none'; style-src 'self'; img-src 'self' data:; script-src " + filter +
                  " " + hash +
                  "; form-action 'self'; base-uri 'none'; frame-ancestors 'none'; connect-src "
                  "'self'");
}

// The page's own meta policy, built by ModernPagePolicy, is replaced by its widened form, and the
// old content string must no longer appear anywhere.
TEST(UploadDropZoneTest, ZoneGoesBeforeTheFooterAndThePagePolicyIsWidened) {
    const std::string policy = ModernPagePolicy();
    const std::string page = "<head><meta http-equiv=\"Content-Security-Policy\" content=\"" +
                             policy + "\"></head><body><main></main><footer>f</footer>" +
                             "<script>filter</script></body>";
    const std::string with = WithUploadDropZone(page, policy);
    EXPECT_TRUE(Contains(with, "content=\"" + WidenPolicyForDropZone(policy) + "\""));
    EXPECT_FALSE(Contains(with, "content=\"" + policy + "\""));
    // The section and its script must both land before the footer, and therefore ahead of the
    // page's existing filter script, which follows the footer.
    const std::size_t zone = with.find("<section id=\"drop\"");
    const std::size_t script = with.find(std::string(UploadDropZoneScript()));
    ASSERT_NE(zone, std::string::npos);
    ASSERT_NE(script, std::string::npos);
    EXPECT_LT(zone, with.find("<footer>"));
    EXPECT_LT(script, with.find("<footer>"));
    // The page policy, unlike ModernSecurityPolicy, carries no frame-ancestors directive.
    EXPECT_FALSE(Contains(policy, "frame-ancestors"));
}

}  // namespace
}  // namespace tarnbrook
