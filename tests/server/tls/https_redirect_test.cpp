/*
 * Checks HttpsLocation, which builds the https URL for a redirect from the request's Host header,
 * the address the visitor reached and the request target. It also checks BuildHttpsRedirect, which
 * wraps that URL in a 308 answer. The table shows the fallbacks: a Host that is empty or not a
 * plain host name gives way to the reached address, and a target that is not a path becomes "/".
 * Bytes that may not stand in a URL come out percent-encoded.
 */
#include "server/tls/https_redirect.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnbrook {
namespace {

TEST(HttpsLocationTest, KeepsTheHostAndTargetAndNeverLetsThemBreakOut) {
    const struct {
        std::string host;
        std::string target;
        std::string expected;
    } cases[] = {
        {"localhost:8080", "/a/b.txt?x=1&y=2", "https://localhost:8080/a/b.txt?x=1&y=2"},
        {"share.example.org", "/", "https://share.example.org/"},
        {"[2001:db8::7]:8443", "/%C3%A9t%C3%A9/", "https://[2001:db8::7]:8443/%C3%A9t%C3%A9/"},
        // No Host, or one that is no host name: the address the visitor reached.
        {"", "/a", "https://192.0.2.7:8080/a"},
        {"evil.example/x", "/a", "https://192.0.2.7:8080/a"},
        {"a b", "/a", "https://192.0.2.7:8080/a"},
        {"host\"><script>", "/a", "https://192.0.2.7:8080/a"},
        // Targets that are not paths.
        {"localhost", "*", "https://localhost/"},
        {"localhost", "http://other/x", "https://localhost/"},
        // Bytes that may not stand in a URL are encoded.
        {"localhost", "/\xC3\xA9 \"<x>\x7f", "https://localhost/%C3%A9%20%22%3Cx%3E%7F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + " " + c.target);
        // The second argument is the reached address; every case whose Host is refused expects it
        // in the URL.
        EXPECT_EQ(HttpsLocation(c.host, "192.0.2.7:8080", c.target), c.expected);
    }
}

TEST(HttpsLocationTest, TheRedirectNamesItsLocationInHeaderAndPage) {
    const std::string answer =
        BuildHttpsRedirect("https://localhost:8080/a", "Thu, 17 Dec 2026 10:00:00 GMT");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 308 Permanent Redirect\r\n"));
    EXPECT_NE(answer.find("\r\nLocation: https://localhost:8080/a\r\n"), std::string::npos);
    // The body begins four bytes past the blank line that ends the headers, so Content-Length must
    // count exactly the bytes after it.
    const std::size_t end = answer.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    const std::string body = answer.substr(end + 4);
    EXPECT_NE(answer.find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos);
    EXPECT_NE(body.find("href=\"https://localhost:8080/a\""), std::string::npos);
}

}  // namespace
}  // namespace tarnbrook
