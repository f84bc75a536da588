/*
 * Checks that MimeTypes turns a database text, one type per line followed by its extensions, into
 * an extension lookup, and that Load reads the same text from a file. Tables come from Parse on
 * kDatabase or from Load, and Lookup returns an empty string for anything not registered. A file
 * that cannot be opened yields a SystemError naming open rather than an empty table.
 */
#include "platform/mime_types.h"

#include "tests/support/result_printing.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

namespace tarnbrook {
namespace {

// The text mixes CRLF and LF line ends, runs of tabs and spaces, comments both at a line start and
// after an entry, a type with no extensions, an extension registered twice and a last line with no
// line end. That way each parsing rule is met at least once.
constexpr std::string_view kDatabase =
    "# MIME types\r\n"
    "\n"
    "text/plain\t\t\ttxt text\r\n"
    "application/vnd.ms-htmlhelp\tchm\n"
    "chemical/x-chemdraw\t\tchm   # a later, rarer use of the same extension\n"
    "application/json json\n"
    "application/x-nothing\n"
    "text/x-mixed Mixed\n"
    "#image/png png\n"
    "audio/mpeg mp3";  // last line without a line end

TEST(MimeTypesTest, LooksUpParsedExtensions) {
    const MimeTypes types = MimeTypes::Parse(kDatabase);
    const struct {
        std::string_view extension;
        std::string_view type;
    } cases[] = {
        {"txt", "text/plain"},
        {"text", "text/plain"},
        {"chm", "application/vnd.ms-htmlhelp"},  // first registration wins
        {"json", "application/json"},
        {"mp3", "audio/mpeg"},
        {"TXT", "text/plain"},      // lower-cased when not found as it is
        {"Mixed", "text/x-mixed"},  // exact first
        {"mixed", ""},              // the key itself is not lower case
        {"png", ""},                // commented out
        {"#image/png", ""},
        {"application/x-nothing", ""},
        {"", ""},
        {"unknown", ""},
    };
    // Streaming the extension names the failing case.
    for (const auto& c : cases) {
        EXPECT_EQ(types.Lookup(c.extension), c.type) << c.extension;
    }
}

TEST(MimeTypesTest, EmptyTableKnowsNothing) {
    EXPECT_EQ(MimeTypes{}.Lookup("txt"), "");
    EXPECT_EQ(MimeTypes::Parse("").Lookup("txt"), "");
}

// mkstemp creates a file under a unique path. The descriptor is closed at once because the content
// is written through an ofstream that opens the path again.
TEST(MimeTypesTest, LoadReadsAFileAndReportsAMissingOne) {
    char path[] = "/tmp/mime_types_testXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        // The inner block closes the stream, so the bytes are flushed before Load reads the file.
        std::ofstream file(path, std::ios::binary);
        file << kDatabase;
    }
    const auto loaded = MimeTypes::Load(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Lookup("txt"), "text/plain");
    // Once the file is removed, the same path must fail with ENOENT, and the error must record
    // open as the failing call.
    std::remove(path);
    const auto missing = MimeTypes::Load(path);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.Error(), (SystemError{ENOENT, "open"}));
}

}  // namespace
}  // namespace tarnbrook
