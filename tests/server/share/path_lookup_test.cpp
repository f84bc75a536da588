/*
 * Tests the share path helpers: resolving a relative path against the share root one component at
 * a time in any letter case, the kind and size a lookup reports, the folder and regular-file
 * checks, and folder scans. For scans it checks their keepable flag and their handling of links
 * that point outside the share. Lookups run both without an index and with a FolderNameIndex, and
 * both must give the same path.
 */
#include "server/share/path_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "server/share/folder_name_index.h"
#include "server/share/folder_scan.h"
#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

class PathLookupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_.Write("Docs/ReadMe.TXT", "hello");
        temp_.Write("Été/Noël.txt", "fête");
        // These two names differ only in case, which tests that an exact match is preferred.
        temp_.Write("both/abc", "lower");
        temp_.Write("both/ABC", "upper");
        temp_.Write("empty", "");
    }
    testing::TempFolder temp_;
};

// The result is the root plus the real spelling of each component found. A missing component keeps
// the spelling asked for ("docs/missing.txt"), doubled and trailing slashes are kept, and an empty
// path gives the root itself.
TEST_F(PathLookupTest, FindsEachComponentWhateverItsCase) {
    const std::string root = temp_.Path();
    const struct {
        const char* rel;
        const char* expected;
    } cases[] = {
        {"docs/readme.txt", "Docs/ReadMe.TXT"},
        {"DOCS/README.TXT", "Docs/ReadMe.TXT"},
        {"docs/", "Docs/"},
        {"docs//readme.txt", "Docs//ReadMe.TXT"},
        {"Été/Noël.txt", "Été/Noël.txt"},  // UTF-8 names as they are
        {"both/abc", "both/abc"},          // the exact name first
        {"both/Abc", "both/ABC"},          // else the first that sorts
        {"docs/missing.txt", "Docs/missing.txt"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveCaseBlind(root, c.rel), root + c.expected) << c.rel;
    }
}

// An exact name wins first, then the spelling with "+" turned to blanks, then any case.
// "with+space+plus.txt" has no exact match, so the blank form beats "with space+plus.txt".
// "folder+x/in.txt" has no blank form on disk, so it falls back to "Folder+X" in any case.
TEST(PathLookup, ExactNameFirstThenPlusAsBlankThenAnyCase) {
    testing::TempFolder temp;
    for (const char* name :
         {"A.txt", "a.txt", "with space+plus.txt", "with space plus.txt", "only blank.txt",
          "Folder+X/in.txt", "a..b.txt", "x.", "back\\slash", "Mixed Case.TXT"}) {
        temp.Write(name, name);
    }
    const struct {
        const char* rel;
        const char* withBlanks;  // "" when the target held no "+"
        const char* expected;
    } cases[] = {
        {"A.txt", "", "A.txt"},  // never the other case's file
        {"a.txt", "", "a.txt"},
        {"with space+plus.txt", "with space plus.txt", "with space+plus.txt"},
        {"with+space+plus.txt", "with space plus.txt", "with space plus.txt"},
        {"only+blank.txt", "only blank.txt", "only blank.txt"},
        {"ONLY+BLANK.TXT", "ONLY BLANK.TXT", "only blank.txt"},
        {"folder+x/in.txt", "folder x/in.txt", "Folder+X/in.txt"},
        {"a..b.txt", "", "a..b.txt"},
        {"x.", "", "x."},
        {"back\\slash", "", "back\\slash"},
        {"mixed case.txt", "", "Mixed Case.TXT"},
        {"no+such", "no such", "no+such"},  // the asked spelling stays
    };
    for (const auto& c : cases) {
        // A null index means a plain lookup. The call below repeats the lookup with a fresh
        // FolderNameIndex and expects the same path.
        const ResolvedPath found = LookupCaseBlind(temp.Path(), c.rel, nullptr, c.withBlanks);
        EXPECT_EQ(found.path, temp.PathOf(c.expected)) << c.rel;
        FolderNameIndex names;
        EXPECT_EQ(LookupCaseBlind(temp.Path(), c.rel, &names, c.withBlanks).path, found.path)
            << c.rel << " through the kept indexes";
    }
}

// Size is nonzero only for files. A trailing slash after a file gives Other, and a missing parent
// folder gives Missing. The path always matches what ResolveCaseBlind returns.
TEST_F(PathLookupTest, LookupTellsWhatItFound) {
    using Kind = ResolvedPath::Kind;
    const struct {
        const char* rel;
        Kind kind;
        std::uint64_t size;
    } cases[] = {
        {"", Kind::Folder, 0},
        {"docs", Kind::Folder, 0},
        {"docs/", Kind::Folder, 0},
        {"docs/readme.txt", Kind::File, 5},
        {"empty", Kind::File, 0},
        {"docs/readme.txt/", Kind::Other, 0},
        {"docs/nothing", Kind::Missing, 0},
        {"nothing/readme.txt", Kind::Missing, 0},
    };
    for (const auto& c : cases) {
        const ResolvedPath found = LookupCaseBlind(temp_.Path(), c.rel);
        EXPECT_EQ(found.kind, c.kind) << c.rel;
        EXPECT_EQ(found.size, c.size) << c.rel;
        EXPECT_EQ(found.path, ResolveCaseBlind(temp_.Path(), c.rel)) << c.rel;
    }
}

TEST_F(PathLookupTest, FoldersAndRegularFiles) {
    EXPECT_TRUE(FolderExists(temp_.PathOf("Docs")));
    EXPECT_FALSE(FolderExists(temp_.PathOf("Docs/ReadMe.TXT")));
    EXPECT_FALSE(FolderExists(temp_.PathOf("nothing")));
    // RegularFileSize returns an optional. An empty file gives a value of 0, while a folder, a
    // file named with a trailing slash and a FIFO give no value.
    EXPECT_EQ(RegularFileSize(temp_.PathOf("Docs/ReadMe.TXT")), 5u);
    EXPECT_EQ(RegularFileSize(temp_.PathOf("empty")), 0u);
    EXPECT_FALSE(RegularFileSize(temp_.PathOf("Docs")));
    EXPECT_FALSE(RegularFileSize(temp_.PathOf("Docs/ReadMe.TXT/")));
    const std::string fifo = temp_.PathOf("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(RegularFileSize(fifo));  // opening it would block the server
}

// Dot files are listed but dot folders are not, and the FIFO appears in neither list. A link to a
// folder is listed as a folder. After SortListing, "both" comes before "Docs", so the order
// ignores ASCII case, and the non-ASCII name comes last.
TEST_F(PathLookupTest, ScanListsFoldersAndFilesButNoDotFolders) {
    temp_.MakeFolder(".svn");
    temp_.Write(".profile", "x");
    ASSERT_EQ(::mkfifo(temp_.PathOf("pipe").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("Docs", temp_.PathOf("link-to-docs").c_str()), 0);
    const FolderScan scan = ScanFolder(temp_.Path(), true);
    FolderListing listing = scan.listing;
    SortListing(listing);
    EXPECT_FALSE(scan.keepable);  // the link's target changes unseen
    auto names = [](const std::vector<ListingEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.name);
        return out;
    };
    EXPECT_EQ(names(listing.folders),
              (std::vector<std::string>{"both", "Docs", "link-to-docs", "Été"}));
    EXPECT_EQ(names(listing.files), (std::vector<std::string>{".profile", "empty"}));
    // A folder that does not exist gives an empty listing, not an error.
    EXPECT_TRUE(ScanFolder(temp_.PathOf("nothing"), true).listing.files.empty());
    // Docs holds no links, so its scan can be kept.
    EXPECT_TRUE(ScanFolder(temp_.PathOf("Docs/"), true).keepable);
}

// When links are not followed, the two links whose targets lie outside the share root are dropped,
// whether they point to a folder or a file, while the relative links that stay inside remain. When
// following, all four appear.
TEST_F(PathLookupTest, ScanLeavesOutLinksThatLeaveTheShareUnlessFollowingThem) {
    testing::TempFolder outside;
    outside.Write("dir/secret", "s");
    outside.Write("file", "f");
    ASSERT_EQ(::symlink(outside.PathOf("dir").c_str(), temp_.PathOf("Docs/out-dir").c_str()), 0);
    ASSERT_EQ(::symlink(outside.PathOf("file").c_str(), temp_.PathOf("Docs/out-file").c_str()), 0);
    ASSERT_EQ(::symlink("../both", temp_.PathOf("Docs/in-dir").c_str()), 0);
    ASSERT_EQ(::symlink("../empty", temp_.PathOf("Docs/in-file").c_str()), 0);
    // The names are sorted here so the check does not depend on scan order.
    auto names = [](const std::vector<ListingEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.name);
        std::sort(out.begin(), out.end());
        return out;
    };
    const struct {
        bool follow;
        std::vector<std::string> folders;
        std::vector<std::string> files;
    } cases[] = {
        {false, {"in-dir"}, {"ReadMe.TXT", "in-file"}},
        {true, {"in-dir", "out-dir"}, {"ReadMe.TXT", "in-file", "out-file"}},
    };
    for (const auto& c : cases) {
        const FolderScan scan = ScanFolder(temp_.PathOf("Docs/"), true,
                                           ShareBoundary::ForShare(temp_.Path(), c.follow));
        EXPECT_EQ(names(scan.listing.folders), c.folders) << c.follow;
        EXPECT_EQ(names(scan.listing.files), c.files) << c.follow;
    }
}

}  // namespace
}  // namespace tarnbrook
