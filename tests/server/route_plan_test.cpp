/*
 * Checks two routing steps: PlanRoute sorting a request path into the built-in style sheets, icons
 * or a path in the share, and ParseRequest turning raw request text into method, target, decoded
 * path and byte range, or into a refusal or not-found outcome. Each test walks a table or a list
 * of inputs, and each failure message names the input that failed.
 */
#include "server/route_plan.h"

#include <gtest/gtest.h>

#include "server/request_text.h"

namespace tarnbrook {
namespace {

// Built-in names match in any letter case but only in their exact form. Icons 1, 7, 13 and 23 are
// recognised, while 0, 24, a leading zero, a missing number or a trailing slash fall through to
// Local. For Local, urlPath gains a trailing slash unless it already has one ("/docs" gives
// "/docs/", "/" stays "/"), and rel drops one leading slash; an empty path becomes "/" and "".
TEST(PlanRoute, BuiltinResourcesFirstThenTheShare) {
    using Kind = RoutePlan::Kind;
    // icon is 0 for every kind but Icon, and urlPath and rel stay empty for the built-in kinds.
    const struct {
        const char* path;
        Kind kind;
        int icon;
        const char* urlPath;
        const char* rel;
    } cases[] = {
        {"/web.css", Kind::StyleSheet, 0, "", ""},
        {"/WEB.Css", Kind::StyleSheet, 0, "", ""},
        {"/icon1.gif", Kind::Icon, 1, "", ""},
        {"/ICON7.GIF", Kind::Icon, 7, "", ""},
        {"/Icon13.Gif", Kind::Icon, 13, "", ""},
        {"/icon.gif", Kind::Local, 0, "/icon.gif/", "icon.gif"},
        {"/icon23.gif", Kind::Icon, 23, "", ""},
        {"/icon24.gif", Kind::Local, 0, "/icon24.gif/", "icon24.gif"},
        {"/icon0.gif", Kind::Local, 0, "/icon0.gif/", "icon0.gif"},
        {"/icon01.gif", Kind::Local, 0, "/icon01.gif/", "icon01.gif"},
        {"/web.css/", Kind::Local, 0, "/web.css/", "web.css/"},
        {"/.tarnbrook/modern.css", Kind::ModernStyleSheet, 0, "", ""},
        {"/.TarnBrook/Modern.CSS", Kind::ModernStyleSheet, 0, "", ""},
        {"/.tarnbrook/other.css", Kind::Local, 0, "/.tarnbrook/other.css/", ".tarnbrook/other.css"},
        {"/.tarnbrook/", Kind::Local, 0, "/.tarnbrook/", ".tarnbrook/"},
        {"/", Kind::Local, 0, "/", ""},
        {"", Kind::Local, 0, "/", ""},
        {"/docs", Kind::Local, 0, "/docs/", "docs"},
        {"/Docs/A b", Kind::Local, 0, "/Docs/A b/", "Docs/A b"},
        {"docs/a", Kind::Local, 0, "docs/a/", "docs/a"},
    };
    for (const auto& c : cases) {
        const RoutePlan plan = PlanRoute(c.path);
        EXPECT_EQ(plan.kind, c.kind) << c.path;
        EXPECT_EQ(plan.icon, c.icon) << c.path;
        EXPECT_EQ(plan.urlPath, c.urlPath) << c.path;
        EXPECT_EQ(plan.rel, c.rel) << c.path;
    }
}

// The target is kept raw while the path is percent-decoded with the query removed. "bytes=5-" is
// an open range starting at byte 5, so the other two range fields stay empty.
TEST(ParseRequest, GuardsThenPathThenRange) {
    using Outcome = ParsedRequest::Outcome;
    const auto routed =
        ParseRequest("GET /A%20b?q=1 HTTP/1.1\r\nHost: h\r\nRange: bytes=5-\r\n\r\n");
    EXPECT_EQ(routed.outcome, Outcome::Route);
    EXPECT_EQ(routed.method, "GET");
    EXPECT_EQ(routed.target, "/A%20b?q=1");
    EXPECT_EQ(routed.path, "/A b");  // the letter case it came with
    EXPECT_EQ(routed.range, (RangeRequest{5, std::nullopt, std::nullopt}));

    EXPECT_EQ(ParseRequest("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").outcome, Outcome::Refused);
    EXPECT_EQ(ParseRequest("GET / HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n").outcome,
              Outcome::Refused);
    EXPECT_EQ(ParseRequest("GET / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n").outcome,
              Outcome::Route);
    // A ".." segment and a decoded NUL both end in NotFound rather than Refused.
    EXPECT_EQ(ParseRequest("GET /../x HTTP/1.1\r\n\r\n").outcome, Outcome::NotFound);
    EXPECT_EQ(ParseRequest("GET /a%00 HTTP/1.1\r\n\r\n").outcome, Outcome::NotFound);
    // Text with no request line still routes, with an empty path that PlanRoute maps to "/".
    const auto bare = ParseRequest("\r\n\r\n");
    EXPECT_EQ(bare.outcome, Outcome::Route);
    EXPECT_EQ(bare.path, "");
}

}  // namespace
}  // namespace tarnbrook
