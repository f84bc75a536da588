/*
 * Parses HTTP Basic credentials, builds the realm and a complete 401 answer, and decides which
 * paths are guarded. It hashes and verifies the share password with libsodium's crypto_pwhash
 * string format. VerifiedCredentials keeps authorization values that already verified as keyed
 * generic hashes in a bounded deque, so Contains can accept them without the slow verify. Remember
 * calls Contains first and then stores a new digest.
 */
#include "server/password/access_guard.h"

#include <sodium.h>

#include <algorithm>

#include "platform/ascii.h"
#include "platform/sodium_codecs.h"
#include "server/route_plan.h"

namespace tarnbrook {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::optional<BasicCredentials> ParseBasicAuthorization(std::string_view value) {
    value = TrimBlanks(value);
    constexpr std::string_view kScheme = "basic";
    // The scheme must be followed by a blank, so "basic" alone or "basicx" fails; the size check
    // makes value[5] readable.
    if (value.size() <= kScheme.size() || !IsBlank(value[kScheme.size()])) return std::nullopt;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        if (AsciiLower(value[i]) != kScheme[i]) return std::nullopt;
    }
    // Blanks between the scheme and the token are trimmed. The split is at the first colon, so
    // "a:b:c" gives user "a" and password "b:c", and a user name can never hold a colon.
    const auto decoded = DecodeBase64(TrimBlanks(value.substr(kScheme.size())));
    if (!decoded) return std::nullopt;
    const auto colon = decoded->find(':');
    if (colon == std::string::npos) return std::nullopt;
    return BasicCredentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

std::string ShareRealm(std::string_view sharedRoot) {
    while (sharedRoot.size() > 1 && sharedRoot.back() == '/') sharedRoot.remove_suffix(1);
    const auto slash = sharedRoot.rfind('/');
    std::string_view name =
        slash == std::string_view::npos ? sharedRoot : sharedRoot.substr(slash + 1);
    std::string realm;
    for (char c : name) {
        // A quoted string of the header: these could end or break it.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || byte < 0x20 || byte == 0x7F) continue;
        realm.push_back(c);
    }
    return realm.empty() ? "Tarnbrook" : realm;
}

std::string BuildUnauthorized(std::string_view realm, std::string_view date) {
    const std::string body =
        "<html><body><h1>Unauthorized</h1>This share needs a password.</body></html>";
    std::string answer = "HTTP/1.1 401 Unauthorized\r\n";
    answer.append("Date: ").append(date).append("\r\n");
    answer.append("WWW-Authenticate: Basic realm=\"")
        .append(realm)
        .append("\", charset=\"UTF-8\"\r\n");
    answer.append("Content-Type: text/html; charset=utf-8\r\n");
    // The body is plain ASCII, so its byte count is its length.
    answer.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    answer.append("Cache-Control: no-store\r\n\r\n");
    answer.append(body);
    return answer;
}

bool PathNeedsPassword(std::string_view path) {
    const RoutePlan::Kind kind = PlanRoute(path).kind;
    // Any other route kind, including ones added later to RoutePlan, needs the password.
    return kind != RoutePlan::Kind::StyleSheet && kind != RoutePlan::Kind::Icon;
}

bool PasswordHashingReady() {
    // sodium_init is thread-safe and returns 1 once it has already run.
    return sodium_init() >= 0;
}

std::optional<std::string> HashSharePassword(std::string_view password) {
    if (!PasswordHashingReady()) return std::nullopt;
    // crypto_pwhash_str writes a NUL-terminated string that fits this buffer, which
    // std::string(hash) then reads up to the NUL.
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return std::nullopt;  // out of memory
    }
    return std::string(hash);
}

bool VerifySharePassword(const std::string& hash, std::string_view password) {
    // An empty hash means no password is stored, and every password is then refused.
    if (!PasswordHashingReady() || hash.empty()) return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

VerifiedCredentials::VerifiedCredentials() {
    // The key is drawn once per object, so digests from one run never match another's.
    if (PasswordHashingReady()) randombytes_buf(key_.data(), key_.size());
}

VerifiedCredentials::Digest VerifiedCredentials::DigestOf(std::string_view authorization) const {
    Digest digest{};
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(authorization.data()),
                       authorization.size(), key_.data(), key_.size());
    return digest;
}

bool VerifiedCredentials::Contains(std::string_view authorization) const {
    const Digest digest = DigestOf(authorization);
    bool found = false;
    // Every kept digest is compared, each in constant time.
    for (const Digest& kept : digests_) {
        // The loop uses |= rather than returning at a match, so the time taken does not reveal
        // where a match lay.
        found |= sodium_memcmp(kept.data(), digest.data(), digest.size()) == 0;
    }
    return found;
}

void VerifiedCredentials::Remember(std::string_view authorization) {
    // A value that is already kept is not added again, so repeated requests cannot push other
    // visitors out.
    if (Contains(authorization)) return;
    // At kKept (256) digests, the oldest is dropped before the new one is added.
    if (digests_.size() >= kKept) digests_.pop_front();
    digests_.push_back(DigestOf(authorization));
}

}  // namespace tarnbrook
