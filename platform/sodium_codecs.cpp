/*
 * Thin wrappers over libsodium's SHA-256 and padded standard Base64, converting between std types
 * and libsodium's buffers.
 */
#include "platform/sodium_codecs.h"

#include <sodium.h>

namespace tarnbrook {

std::array<std::uint8_t, 32> Sha256(std::string_view data) {
    std::array<std::uint8_t, 32> digest{};
    static_assert(crypto_hash_sha256_BYTES == 32);
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(data.data()),
                       data.size());
    return digest;
}

std::string Base64(std::span<const std::uint8_t> bytes) {
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    // ENCODED_LEN counts the terminating NUL: 3 bytes give 5, of which 4 are text, hence the
    // resize below.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    // Four characters decode to at most three bytes, and the extra 3 covers a short final group; 8
    // characters get 9 bytes of room.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

}  // namespace tarnbrook
