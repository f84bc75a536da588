/*
 * Checks the ASCII-only text helpers: folding bytes and strings to lower case, case-insensitive
 * equality, prefix test, search and ordering, and trimming of spaces and tabs. Only the bytes A–Z
 * are ever changed. Bytes from 128 to 255 are left as they are, so in UTF-8 text only the ASCII
 * letters are affected.
 */
#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace tarnbrook {
namespace {

TEST(AsciiLowerTest, FoldsOnlyAsciiLetters) {
    // All 256 byte values are tried; i + 32 maps 'A' (65) to 'a' (97). Where char is signed, a
    // byte such as 200 becomes the same negative char both here and in the value under test.
    for (int i = 0; i < 256; ++i) {
        const char c = static_cast<char>(i);
        const char expected = (i >= 'A' && i <= 'Z') ? static_cast<char>(i + 32) : c;
        EXPECT_EQ(AsciiLower(c), expected) << "byte " << i;
    }
}

TEST(AsciiLowerTest, LowersWholeTextsAndLeavesUtf8Alone) {
    struct Case {
        std::string text;
        std::string lowered;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"ReadMe.TXT", "readme.txt"},
        {"already lower 123", "already lower 123"},
        {"@[`{", "@[`{"},  // the neighbours of A-Z and a-z
        // "ÄÖÜ É" and Cyrillic "ПРИВЕТ": multi-byte letters keep every byte.
        {"\xC3\x84\xC3\x96\xC3\x9C \xC3\x89", "\xC3\x84\xC3\x96\xC3\x9C \xC3\x89"},
        {"\xD0\x9F\xD0\xA0\xD0\x98 Text", "\xD0\x9F\xD0\xA0\xD0\x98 text"},
        {std::string("A\0B", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(AsciiLowered(c.text), c.lowered) << c.text;
}

TEST(IgnoringCaseTest, EqualsAndStartsWith) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
        bool aStartsWithB;
    };
    // Equality is checked in both directions, the prefix test in one. "Straße" and "STRASSE"
    // differ because nothing beyond ASCII is folded. "[" (0x5B) and "{" (0x7B) differ by the same
    // 0x20 as 'A' and 'a', so only a check for the letter range keeps them apart.
    const std::vector<Case> cases = {
        {"", "", true, true},
        {"Plugins", "plugins", true, true},
        {"PLUGINS/", "plugins", false, true},
        {"plugin", "plugins", false, false},
        {"abc", "", false, true},
        {"", "a", false, false},
        {"Straße", "STRASSE", false, false},
        // "É" and "é" differ in a byte that is no ASCII letter.
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\xA9", false, false},
        {"\xC3\xA9T\xC3\xA9", "\xC3\xA9t\xC3\xA9", true, true},
        // Bytes 0xC1 and 0xE1 differ by the case bit, but are no letters.
        {"\xC1", "\xE1", false, false},
        {"[", "{", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equal) << c.a << " | " << c.b;
        EXPECT_EQ(EqualsIgnoringCase(c.b, c.a), c.equal) << c.b << " | " << c.a;
        EXPECT_EQ(StartsWithIgnoringCase(c.a, c.b), c.aStartsWithB) << c.a << " | " << c.b;
    }
}

TEST(IgnoringCaseTest, FindGivesTheFirstOffset) {
    constexpr auto npos = std::string_view::npos;
    struct Case {
        std::string_view text;
        std::string_view needle;
        std::size_t at;
    };
    // "aaAB" gives 1: the match tried at 0 fails on its third byte, so the search must start again
    // at 1 rather than skip ahead. "café " is six bytes (é is C3 A9), so "CAFÉ" is found at 6. An
    // empty needle is found at 0, even in empty text.
    const std::vector<Case> cases = {
        {"", "", 0},
        {"abc", "", 0},
        {"", "a", npos},
        {"Message=Hello", "message=", 0},
        {"name=x&MESSAGE=y&message=z", "message=", 7},
        {"aaAB", "aab", 1},
        {"ab", "abc", npos},
        {"xyz", "Z", 2},
        {"caf\xC3\xA9 CAF\xC3\x89", "caf\xC3\x89", 6},
        {"caf\xC3\xA9", "CAF\xC3\x89", npos},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindIgnoringCase(c.text, c.needle), c.at) << c.text << " | " << c.needle;
    }
}

// Both strings are folded and their bytes compared as unsigned; when one is a prefix of the other,
// the shorter sorts first ("ab" before "ABC"). Strings that are equal after folding are never less
// than each other. For "_" against "A": 'A' folds to 'a' (0x61), which lies above '_' (0x5F).
TEST(IgnoringCaseTest, LessOrdersAsLowerCaseWithBytesUnsigned) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool less;
    };
    const std::vector<Case> cases = {
        {"", "", false},
        {"", "a", true},
        {"a", "", false},
        {"apple", "Banana", true},
        {"Banana", "apple", false},
        {"ABC", "abc", false},
        {"abc", "ABC", false},
        {"ab", "ABC", true},
        // "_" lies between upper and lower case letters: folding decides.
        {"_", "A", true},
        {"A", "_", false},
        // UTF-8 bytes sort after ASCII, as unsigned bytes.
        {"z", "\xC3\xA9", true},
        {"\xC3\xA9", "z", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LessIgnoringCase(c.a, c.b), c.less) << c.a << " | " << c.b;

    // "A.txt" and "a.TXT" compare equal, so stable_sort keeps them in their input order.
    std::vector<std::string> names = {"b.txt", "\xC3\xA9t\xC3\xA9", "A.txt", "a.TXT", "C"};
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& x, const auto& y) { return LessIgnoringCase(x, y); });
    EXPECT_EQ(names,
              (std::vector<std::string>{"A.txt", "a.TXT", "b.txt", "C", "\xC3\xA9t\xC3\xA9"}));
}

TEST(TrimBlanksTest, RemovesBlanksAndTabsAtBothEndsOnly) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {" ", ""},
        {" \t \t", ""},
        {"x", "x"},
        {"  /srv/share  ", "/srv/share"},
        {"\tTrue\t", "True"},
        {"a b\tc", "a b\tc"},
        // Line ends and other white space are text, not blanks.
        {"\r\nvalue\r\n", "\r\nvalue\r\n"},
        {" \x0B"
         "v",
         "\x0B"
         "v"},
        // A non-breaking space (UTF-8 C2 A0) is kept.
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
    };
    for (const auto& c : cases) EXPECT_EQ(TrimBlanks(c.text), c.trimmed) << "'" << c.text << "'";
    // The result is a view into the text, not a copy.
    const std::string_view text = "  middle ";
    // The data pointer lies two bytes past the start, which shows that only the view was narrowed.
    EXPECT_EQ(TrimBlanks(text).data(), text.data() + 2);
}

}  // namespace
}  // namespace tarnbrook
