// The share password's pure parts: Basic credentials, the realm, the 401
// answer, which paths are open, and the hash and memory of good credentials.
#include "server/password/access_guard.h"

#include <gtest/gtest.h>

namespace tarnbrook {
namespace {

// Each row pairs a header value with the credentials ParseBasicAuthorization must return, or
// nullopt where it must refuse. The scheme word matches in any letter case, and blanks before it,
// after the token and between the two are allowed. There must be at least one blank between scheme
// and token, as the "BasicYW5u..." row shows. Padding must be exact: missing, inside or one too
// many all refuse.
TEST(AccessGuardTest, BasicCredentialsAreReadOrRefused) {
    const struct {
        const char* value;
        std::optional<BasicCredentials> expected;
    } cases[] = {
        // "ann:secret", "Aladdin:open sesame"
        {"Basic YW5uOnNlY3JldA==", BasicCredentials{"ann", "secret"}},
        {"basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", BasicCredentials{"Aladdin", "open sesame"}},
        {"  BASIC   YW5uOnNlY3JldA==  ", BasicCredentials{"ann", "secret"}},
        // Any user name, also none; the password keeps its colons.
        {"Basic OnB3", BasicCredentials{"", "pw"}},                    // ":pw"
        {"Basic YTpiOmM=", BasicCredentials{"a", "b:c"}},              // "a:b:c"
        {"Basic YTo=", BasicCredentials{"a", ""}},                     // "a:"
        {"Basic w6k6w6k=", BasicCredentials{"\xC3\xA9", "\xC3\xA9"}},  // UTF-8 "é:é"
        // Refused: no colon, bad base64, another scheme, no value.
        {"Basic YW5u", std::nullopt},            // "ann"
        {"Basic YW5uOnNlY3JldA", std::nullopt},  // padding missing
        {"Basic YW5u*nNlY3JldA==", std::nullopt},
        {"Basic YW5uOn=lY3JldA==", std::nullopt},  // padding inside
        {"Basic YW5uOnNlY3JldA===", std::nullopt},
        {"Basic", std::nullopt},
        {"Basic ", std::nullopt},
        {"BasicYW5uOnNlY3JldA==", std::nullopt},
        {"Bearer YW5uOnNlY3JldA==", std::nullopt},
        {"Digest username=\"ann\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // The value is streamed after the check so that a failing row names its own input.
        EXPECT_EQ(ParseBasicAuthorization(c.value), c.expected) << c.value;
    }
}

// Very long tokens must simply come back as nullopt. With 20000 characters, a multiple of four,
// the token decodes but has no colon. With 20001 characters the length is one more than a multiple
// of four, which no base64 token can have.
TEST(AccessGuardTest, HugeValuesAreReadWithoutTrouble) {
    const std::string garbage(20000, 'A');  // decodes to zero bytes: no colon
    EXPECT_EQ(ParseBasicAuthorization("Basic " + garbage), std::nullopt);
    const std::string odd(20001, 'A');
    EXPECT_EQ(ParseBasicAuthorization("Basic " + odd), std::nullopt);
}

// ShareRealm takes the last named folder of the root and skips trailing slashes. It drops double
// quotes, backslashes, CR and LF, which could break the quoted realm, and keeps UTF-8 bytes. "/"
// and "" have no folder name and fall back to the fixed realm.
TEST(AccessGuardTest, RealmIsTheShareFoldersNameWithoutQuotes) {
    const struct {
        const char* root;
        const char* realm;
    } cases[] = {
        {"/home/ann/Public/", "Public"},
        {"/home/ann/Public", "Public"},
        {"/srv/holiday photos//", "holiday photos"},
        {"/srv/say \"hi\"\\/", "say hi"},
        {"/srv/line\r\nbreak/", "linebreak"},
        {"/srv/\xC3\xA9t\xC3\xA9/", "\xC3\xA9t\xC3\xA9"},
        {"/", "Tarnbrook"},
        {"", "Tarnbrook"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShareRealm(c.root), c.realm) << c.root;
}

// The answer must be a 401 whose WWW-Authenticate line names the realm and the UTF-8 charset. Its
// Content-Length must match the bytes after the header block.
TEST(AccessGuardTest, UnauthorizedAnswerAsksForBasicCredentials) {
    const std::string answer = BuildUnauthorized("Public", "Wed, 01 Jan 2025 00:00:00 GMT");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 401 Unauthorized\r\n"));
    EXPECT_NE(answer.find("\r\nWWW-Authenticate: Basic realm=\"Public\", charset=\"UTF-8\"\r\n"),
              std::string::npos);
    // The first CRLF CRLF ends the headers, and adding its four bytes gives the start of the body.
    const auto end = answer.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    const std::string body = answer.substr(end + 4);
    // The expected length is measured from the body itself, so the body's wording can change
    // without breaking the check.
    EXPECT_NE(answer.find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos);
    // Only the word is required, which leaves the rest of the body's text free.
    EXPECT_NE(body.find("password"), std::string::npos);
}

// The rows pin the edges of the open set. "/web.css", "/icon1.gif" and "/icon23.gif" are open,
// while "/icon24.gif" already needs the password. The root, folders, files and the plugin and
// message paths all need it.
TEST(AccessGuardTest, OnlyTheStyleSheetAndIconsAreOpen) {
    const struct {
        const char* path;
        bool needs;
    } cases[] = {
        {"/", true},           {"/docs/", true},       {"/a.txt", true},
        {"/plugins/", true},   {"/message", true},     {"/web.css", false},
        {"/icon1.gif", false}, {"/icon23.gif", false}, {"/icon24.gif", true},
    };
    for (const auto& c : cases) EXPECT_EQ(PathNeedsPassword(c.path), c.needs) << c.path;
}

// The hash tests true, starts with the argon2 prefix and never contains the clear password.
// Verification accepts only the exact password, so a trailing blank or an empty password fails. An
// empty or malformed hash gives false rather than an error.
TEST(AccessGuardTest, HashHoldsNoClearPasswordAndVerifiesOnlyIt) {
    const auto hash = HashSharePassword("correct horse");
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->find("correct horse"), std::string::npos);
    EXPECT_TRUE(hash->starts_with("$argon2"));
    EXPECT_TRUE(VerifySharePassword(*hash, "correct horse"));
    EXPECT_FALSE(VerifySharePassword(*hash, "correct horse "));
    EXPECT_FALSE(VerifySharePassword(*hash, ""));
    EXPECT_FALSE(VerifySharePassword("", "correct horse"));
    EXPECT_FALSE(VerifySharePassword("not a hash", "correct horse"));
    // Salted: the same password hashes differently each time.
    EXPECT_NE(HashSharePassword("correct horse"), hash);
}

// Contains matches the whole stored Authorization value exactly, so a token differing in one
// character, or an empty value, is not found. Clear forgets every remembered value at once.
TEST(AccessGuardTest, VerifiedCredentialsAreRememberedUntilCleared) {
    VerifiedCredentials verified;
    EXPECT_FALSE(verified.Contains("Basic YW5uOnNlY3JldA=="));
    verified.Remember("Basic YW5uOnNlY3JldA==");
    EXPECT_TRUE(verified.Contains("Basic YW5uOnNlY3JldA=="));
    EXPECT_FALSE(verified.Contains("Basic YW5uOnNlY3JldB=="));
    EXPECT_FALSE(verified.Contains(""));
    verified.Clear();
    EXPECT_FALSE(verified.Contains("Basic YW5uOnNlY3JldA=="));
}

// Remembering one value more than kKept drops exactly the oldest: "Basic 0" is gone while "Basic
// 1" through "Basic kKept" remain. So eviction goes oldest first and the bound is kKept.
TEST(AccessGuardTest, OldestVerifiedCredentialsAreForgottenBeyondTheBound) {
    VerifiedCredentials verified;
    // With the test `<=` the loop runs kKept + 1 times, one past the bound.
    for (std::size_t i = 0; i <= VerifiedCredentials::kKept; ++i) {
        verified.Remember("Basic " + std::to_string(i));
    }
    EXPECT_FALSE(verified.Contains("Basic 0"));
    EXPECT_TRUE(verified.Contains("Basic 1"));
    EXPECT_TRUE(verified.Contains("Basic " + std::to_string(VerifiedCredentials::kKept)));
}

}  // namespace
}  // namespace tarnbrook
