/*
 * Checks Base64 encoding and decoding and SHA-256 against fixed vectors. Bytes views a string's
 * characters as unsigned bytes for the encoder. Sha256 takes the text directly, and its digest is
 * compared in Base64 form to keep the expected values short. DecodeBase64 must return nullopt for
 * anything that is not padded Base64 in the standard alphabet.
 */
#include "platform/sodium_codecs.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnbrook {
namespace {

// The span only views the string's storage, so the text must outlive it.
std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Base64Test, Rfc4648Vectors) {
    const struct {
        std::string in;
        std::string_view out;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFF\xFE\x00", 3), "//4A"},
        {std::string("\xFB\xFF", 2), "+/8="},
    };
    // Inputs with a zero byte are built with an explicit length so that the NUL is kept. The 0xFF
    // and 0xFB bytes push the encoding up to the two non-alphanumeric characters of the alphabet,
    // '/' and '+'.
    for (const auto& c : cases) EXPECT_EQ(Base64(Bytes(c.in)), c.out) << c.in;
}

// SHA-256 appends one 0x80 byte and an 8-byte length. For 55 bytes that gives 55 + 1 + 8 = 64,
// exactly one block, while 56 bytes spill into a second block.
TEST(Sha256Test, StandardVectors) {
    const struct {
        std::string input;
        std::string_view base64;
    } cases[] = {
        {"", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
        {"abc", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE="},
        // The longest tail that takes one block, exactly one block, many blocks.
        {std::string(55, 'a'), "n0OQ+NMMLdkuyfCVtl4rmumwqSWlJY4kHJ8ekQ9zQxg="},
        {std::string(64, 'a'), "/+BU/nrgy23GXDr5th1SCfQ5hR20PQulmXM33xVGaOs="},
        {std::string(1000, 'a'), "Qe3s5C1j6Nm/UVqbppMuHCDLyfWl0TRkWttdsblzfqM="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64(Sha256(c.input)), c.base64) << c.input.size();
    }
}

// Only a length that is a multiple of 4 is accepted, with '=' used solely as one or two final
// characters and no spaces or other characters. "Zg=" fails on its length of 3, and "Z===" fails
// on three padding characters.
TEST(Base64Test, DecodesOnlyStrictBase64) {
    const struct {
        std::string_view in;
        std::optional<std::string> out;
    } cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9vYmFy", "foobar"},
        {"//4A", std::string("\xFF\xFE\x00", 3)},
        {"YW9lGmZvP0WlyE==", "ann:secret"},
        {"Zg", std::nullopt},  // padding missing
        {"Zg=", std::nullopt},
        {"Z===", std::nullopt},
        {"Zg==Zg==", std::nullopt},  // something after the padding
        {"Zm9v YmFy", std::nullopt},
        {"Zm9v!", std::nullopt},
        {"Zm9v-_==", std::nullopt},  // the URL alphabet is another variant
    };
    // Streaming the input names the failing case.
    for (const auto& c : cases) EXPECT_EQ(DecodeBase64(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tarnbrook
