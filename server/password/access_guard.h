// The share password: reading HTTP Basic credentials, the realm and the 401
// answer (pure text), the salted hash kept in fileshare.ini, and the memory
// of credentials that verified, so that a visitor's later requests are
// checked without the slow hash.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnbrook {

struct BasicCredentials {
    std::string user;
    std::string password;
    bool operator==(const BasicCredentials&) const = default;
};

// "Basic <base64 of user:password>" (the scheme in any letter case); nothing
// for another scheme, bad base64 or a decoded text without a colon.
std::optional<BasicCredentials> ParseBasicAuthorization(std::string_view value);

// The realm a visitor's browser shows: the share folder's own name, with
// quotes, backslashes and control characters left out; "Tarnbrook" when
// nothing is left.
std::string ShareRealm(std::string_view sharedRoot);

// "401 Unauthorized" asking for Basic credentials of the realm, with a short page.
std::string BuildUnauthorized(std::string_view realm, std::string_view date);

// Whether a request needs the password: everything but the built-in style
// sheet and icons.
bool PathNeedsPassword(std::string_view path);

// Readies libsodium for this program; false when it cannot be used. Safe to
// call from any thread, any number of times.
bool PasswordHashingReady();
// A salted hash of the password for fileshare.ini; nothing when hashing failed.
std::optional<std::string> HashSharePassword(std::string_view password);
// Slow on purpose (tens of milliseconds or more): never on the event thread.
bool VerifySharePassword(const std::string& hash, std::string_view password);

// Authorization values that verified during this run, kept only as keyed
// hashes under a random key of this run and compared in constant time. The
// oldest are forgotten beyond a bound.
class VerifiedCredentials {
  public:
    VerifiedCredentials();
    bool Contains(std::string_view authorization) const;
    void Remember(std::string_view authorization);
    // The password changed: nothing verified before counts any more.
    void Clear() { digests_.clear(); }

    static constexpr std::size_t kKept = 256;

  private:
    using Digest = std::array<unsigned char, 32>;
    Digest DigestOf(std::string_view authorization) const;

    std::array<unsigned char, 32> key_{};
    std::deque<Digest> digests_;
};

}  // namespace tarnbrook
