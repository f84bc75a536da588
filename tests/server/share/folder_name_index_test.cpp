// The kept name indexes answer like a fresh read of the folder, whatever
// changed in it since.
#include "server/share/folder_name_index.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

// The stored spelling is returned. When several names differ only in case, "A.TXT" wins over
// "a.txt" because uppercase ASCII sorts first; a trailing blank is not trimmed away.
TEST(FolderNameIndexTest, FindsNamesWithoutRegardToCaseAndFollowsChanges) {
    testing::TempFolder share;
    share.Write("Read Me.TXT", "x");
    share.Write("a.txt", "1");
    share.Write("A.TXT", "2");
    FolderNameIndex index;
    const std::string folder = share.Path();

    const struct {
        const char* asked;
        std::optional<std::string> found;
    } cases[] = {
        {"read me.txt", "Read Me.TXT"},
        {"READ ME.txt", "Read Me.TXT"},
        {"a.Txt", "A.TXT"},  // of several, the one that sorts first
        {"missing.txt", std::nullopt},
        {"read me.txt ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(index.FindCaseBlind(folder, c.asked), c.found);
    }
    // All the searches above share one kept index for the folder.
    EXPECT_EQ(index.IndexedFolders(), 1u);

    // Added, renamed and removed entries show at the very next search.
    share.Write("New.bin", "n");
    EXPECT_EQ(index.FindCaseBlind(folder, "new.bin"), "New.bin");
    std::filesystem::rename(share.PathOf("New.bin"), share.PathOf("Renamed.bin"));
    EXPECT_EQ(index.FindCaseBlind(folder, "new.bin"), std::nullopt);
    EXPECT_EQ(index.FindCaseBlind(folder, "RENAMED.BIN"), "Renamed.bin");
    std::filesystem::remove(share.PathOf("A.TXT"));
    // Once "A.TXT" is gone, "a.txt" is the only match left.
    EXPECT_EQ(index.FindCaseBlind(folder, "a.TXT"), "a.txt");
}

// After the path is made to point at a new folder, the lookup is given that folder's device and
// inode pair. The answers then come from the new contents, not from the names kept for the old
// folder.
TEST(FolderNameIndexTest, AFolderReplacedUnderItsPathIsReadAgain) {
    testing::TempFolder root;
    std::filesystem::create_directory(root.PathOf("Sub"));
    root.Write("Sub/Old.txt", "o");
    FolderNameIndex index;
    const std::string sub = root.PathOf("Sub") + "/";
    EXPECT_EQ(index.FindCaseBlind(sub, "old.txt"), "Old.txt");

    std::filesystem::rename(root.PathOf("Sub"), root.PathOf("Gone"));
    std::filesystem::create_directory(root.PathOf("Sub"));
    root.Write("Sub/Fresh.txt", "f");
    struct stat st {};
    ASSERT_EQ(::stat(sub.c_str(), &st), 0);
    const auto identity = std::pair(st.st_dev, st.st_ino);
    EXPECT_EQ(index.FindCaseBlind(sub, "fresh.txt", identity), "Fresh.txt");
    EXPECT_EQ(index.FindCaseBlind(sub, "old.txt", identity), std::nullopt);
}

// SearchIndexed answers only from a kept index and reports NotIndexed otherwise. A build happens
// in three steps: BeginBuild gives a nonzero token, ReadNames reads the folder outside the index,
// and FinishBuild keeps the names only if the folder did not change since BeginBuild.
TEST(FolderNameIndexTest, AnIndexBuiltElsewhereIsKeptUnlessTheFolderChangedMeanwhile) {
    testing::TempFolder share;
    share.Write("Big.TXT", "b");
    FolderNameIndex index;
    const std::string folder = share.Path();
    using Outcome = FolderNameIndex::Search::Outcome;
    EXPECT_EQ(index.SearchIndexed(folder, "big.txt").outcome, Outcome::NotIndexed);

    // A change while the names are read: the build is not kept.
    std::uint64_t build = index.BeginBuild(folder);
    ASSERT_NE(build, 0u);
    // The names are read before Late.txt is written, so the change falls between the start and the
    // finish of the build.
    auto names = FolderNameIndex::ReadNames(folder);
    share.Write("Late.txt", "l");
    EXPECT_FALSE(index.FinishBuild(folder, build, std::move(names)));
    EXPECT_EQ(index.SearchIndexed(folder, "late.txt").outcome, Outcome::NotIndexed);

    build = index.BeginBuild(folder);
    ASSERT_NE(build, 0u);
    EXPECT_TRUE(index.FinishBuild(folder, build, FolderNameIndex::ReadNames(folder)));
    const auto found = index.SearchIndexed(folder, "LATE.TXT");
    EXPECT_EQ(found.outcome, Outcome::Found);
    EXPECT_EQ(found.name, "Late.txt");
    // With an index kept, an absent name is Missing rather than NotIndexed.
    EXPECT_EQ(index.SearchIndexed(folder, "none").outcome, Outcome::Missing);
    // And it follows changes as any index does.
    std::filesystem::remove(share.PathOf("Big.TXT"));
    // After a removal the kept index is dropped, so the answer is NotIndexed, not Missing.
    EXPECT_EQ(index.SearchIndexed(folder, "big.txt").outcome, Outcome::NotIndexed);
}

TEST(FolderNameIndexTest, KeepsNoMoreNamesThanItsLimit) {
    testing::TempFolder root;
    // The limit counts names, not folders. Two folders of five names each make 10, above 8.
    FolderNameIndex index(8);
    for (int i = 0; i < 4; ++i) {
        const std::string name = "F" + std::to_string(i);
        std::filesystem::create_directory(root.PathOf(name));
        for (int j = 0; j < 3; ++j) root.Write(name + "/N" + std::to_string(j), "x");
        EXPECT_EQ(index.FindCaseBlind(root.PathOf(name) + "/", "n1"), "N1");
    }
    // Each folder holds five names ("." and ".." too): only the latest fits.
    EXPECT_EQ(index.IndexedFolders(), 1u);
    // F0 was pushed out of the index, yet a search in it still finds the right name.
    EXPECT_EQ(index.FindCaseBlind(root.PathOf("F0") + "/", "n2"), "N2");
}

}  // namespace
}  // namespace tarnbrook
