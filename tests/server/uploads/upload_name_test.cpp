/*
 * Checks the upload-name helpers against fixed examples. CleanUploadName turns a name a visitor
 * sends into one to store, or into no name at all. NumberedName puts a counter before the
 * extension. PartialUploadName and IsPartialUploadName derive and recognise a hidden, stable name
 * from a final one. The length test also feeds a shortened result back into CleanUploadName to
 * check that it comes out unchanged.
 */
#include "server/uploads/upload_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnbrook {
namespace {

// Each case pairs an input with the expected result, where nullopt means nothing usable is left,
// as for "dir/", whose last path part is empty.
TEST(UploadNameTest, CleansWhatVisitorsSend) {
    struct Case {
        std::string given;
        std::optional<std::string> clean;
    };
    // The string built with an explicit length of 12 keeps its embedded NUL, which a plain literal
    // would end at. Leading spaces and dots go, so " . .x" gives "x", and a trailing dot and space
    // go, so "name. " gives "name". Each invalid byte becomes its own "_", so the three bytes
    // before "surrogate" give three underscores.
    const std::vector<Case> cases = {
        {"photo.jpg", "photo.jpg"},
        {"Ünïcode 文件.txt", "Ünïcode 文件.txt"},
        {"a+b & c (1).txt", "a+b & c (1).txt"},
        // Paths keep their last part, whatever separates them.
        {"../x", "x"},
        {"/etc/passwd", "passwd"},
        {"a/b", "b"},
        {"C:\\Users\\ann\\a.jpg", "a.jpg"},
        {"dir/", std::nullopt},
        // Never hidden, never "." or "..".
        {".hidden", "hidden"},
        {"..", std::nullopt},
        {".", std::nullopt},
        {" . .x", "x"},
        {"name. ", "name"},
        // Control characters go (C0, DEL and C1); other bytes that are no UTF-8 become "_".
        {std::string("a\x00"
                     "b\x1f\x7f"
                     "c\r\n.txt",
                     12),
         "abc.txt"},
        {"tab\there", "tabhere"},
        {"a\xC2\x85"
         "b",
         "ab"},
        {"bad\xFF\xFEname", "bad__name"},
        {"over\xC0\xAFlong", "over__long"},
        {"\xED\xA0\x80surrogate", "___surrogate"},
        {"", std::nullopt},
        {"\x01\x02", std::nullopt},
    };
    for (const auto& c : cases) {
        // Printing the input labels a failing case.
        EXPECT_EQ(CleanUploadName(c.given), c.clean) << c.given;
    }
}

TEST(UploadNameTest, LongNamesAreShortenedBeforeTheExtensionBetweenCharacters) {
    // 300 'a's plus ".jpg" is 304 bytes, so the result must be cut to exactly kLongestUploadName
    // while still ending in "a.jpg", which shows the bytes are taken from the stem.
    const std::string longStem(300, 'a');
    const auto plain = CleanUploadName(longStem + ".jpg");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->size(), kLongestUploadName);
    EXPECT_TRUE(plain->ends_with("a.jpg"));

    // 200 two-byte characters: the cut never splits one.
    std::string wide;
    // 200 two-byte characters are 400 bytes, and ".tar.gz" makes 407.
    for (int i = 0; i < 200; ++i) wide += "\xC3\xA9";
    const auto cut = CleanUploadName(wide + ".tar.gz");
    ASSERT_TRUE(cut);
    // LE rather than EQ allows the cut to stop short of the limit so that it ends between
    // characters.
    EXPECT_LE(cut->size(), kLongestUploadName);
    // The whole two-dot extension survives, preceded by a complete two-byte character.
    EXPECT_TRUE(cut->ends_with("\xC3\xA9.tar.gz")) << *cut;
    EXPECT_EQ(CleanUploadName(*cut), *cut);  // what comes out is clean
}

// The counter goes before ".tar.gz" as a whole but only before the last dot of "my.report.pdf". A
// long suffix such as ".verylongextension-part" is not kept as an extension, so the counter is
// appended at the end.
TEST(UploadNameTest, NumberedNamesKeepTheExtension) {
    struct Case {
        std::string name;
        int number;
        std::string numbered;
    };
    const std::vector<Case> cases = {
        {"a.jpg", 1, "a (1).jpg"},
        {"b.tar.gz", 2, "b (2).tar.gz"},
        {"README", 3, "README (3)"},
        {"x.tar", 1, "x (1).tar"},
        {"my.report.pdf", 1, "my.report (1).pdf"},
        {"archive.verylongextension-part", 1, "archive.verylongextension-part (1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberedName(c.name, c.number), c.numbered);

    // 251 'z's plus ".txt" is 255 bytes, and " (12)" adds 5 more, so the stem must lose 'z's for
    // the numbered name to fit exactly kLongestUploadName.
    const std::string full = std::string(251, 'z') + ".txt";
    const std::string numbered = NumberedName(full, 12);
    EXPECT_EQ(numbered.size(), kLongestUploadName);
    EXPECT_TRUE(numbered.ends_with("z (12).txt"));
}

// The partial name is hidden (leading "."), the same for the same input, sensitive to letter case,
// and at most 64 bytes even for a 255-byte name.
TEST(UploadNameTest, PartialNamesAreHiddenStableAndRecognised) {
    const std::string partial = PartialUploadName("photo.jpg");
    EXPECT_TRUE(partial.starts_with("."));
    EXPECT_EQ(partial, PartialUploadName("photo.jpg"));
    EXPECT_NE(partial, PartialUploadName("Photo.jpg"));
    EXPECT_LE(PartialUploadName(std::string(255, 'x')).size(), 64u);
    EXPECT_TRUE(IsPartialUploadName(partial));
    // The lookalikes are the final name itself, the bare prefix, a prefix with a wrong suffix, a
    // real partial name with one more character, and an uppercase hexadecimal tail.
    for (const std::string& other :
         std::vector<std::string>{"photo.jpg", ".tarnbrook-upload-", ".tarnbrook-upload-XYZ",
                                  partial + "0", ".tarnbrook-upload-0123456789ABCDEF"}) {
        EXPECT_FALSE(IsPartialUploadName(other)) << other;
    }
}

}  // namespace
}  // namespace tarnbrook
