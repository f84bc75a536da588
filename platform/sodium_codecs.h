// Base64 (RFC 4648, with padding) and SHA-256 through libsodium: the data:
// addresses of built-in pictures, the hash a page's security policy allows
// its inline script by, and the credentials of HTTP Basic authentication.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnbrook {

std::array<std::uint8_t, 32> Sha256(std::string_view data);
std::string Base64(std::span<const std::uint8_t> bytes);
// Strict: padding as the standard has it, no blanks or other characters.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace tarnbrook
