/*
 * Tests ScanZipTree, which walks a share and returns its ZipEntry list or nothing when the scan is
 * refused. Each entry holds a slash-separated name relative to the root, a folder flag, a size, a
 * local path and an inode. ZipScanRules steers the scan: a ShareBoundary deciding whether links
 * may leave the share, areas and a plugins folder to leave out, a root-level plugins-name rule and
 * an entry cap. Each test builds a small tree in a temporary folder and compares the resulting
 * names in order.
 */
#include "server/zip/zip_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

// Canonical form of path from realpath, which allocates its result when given no buffer, hence the
// unique_ptr that frees it; a path that can't be resolved yields an empty string.
std::string Real(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? real.get() : "";
}

// A refused scan gives an empty list, so comparing it with expected names fails the test instead
// of dereferencing nothing.
std::vector<std::string> Names(const std::optional<std::vector<ZipEntry>>& entries) {
    std::vector<std::string> names;
    if (entries)
        for (const ZipEntry& e : *entries) names.push_back(e.name);
    return names;
}

TEST(ZipScanTest, TakesWhatTheListingShowsFolderByFolder) {
    testing::TempFolder temp;
    temp.Write("share/b.txt", "bb");
    temp.Write("share/.profile", "dot files are listed");
    temp.Write("share/.git/config", "dot folders are not");
    temp.Write("share/sub/deeper/x", "x");
    temp.MakeFolder("share/empty");
    temp.Write("share/caf\xc3\xa9/men\xc3\xbc.txt", "utf-8");
    // A named pipe in the share; it is missing from the expected names, so the scan leaves it out.
    ASSERT_EQ(::mkfifo(temp.PathOf("share/pipe").c_str(), 0600), 0);
    const auto entries = ScanZipTree(temp.PathOf("share/"), ZipScanRules{});
    ASSERT_TRUE(entries);
    // Names within a folder follow byte order, with '.' before letters. Each folder carries a
    // trailing slash and comes just before its contents. The empty folder still appears, and
    // nothing under .git does.
    const std::vector<std::string> expected = {
        ".profile", "b.txt", "caf\xc3\xa9/", "caf\xc3\xa9/men\xc3\xbc.txt",
        "empty/",   "sub/",  "sub/deeper/",  "sub/deeper/x"};
    EXPECT_EQ(Names(entries), expected);
    for (const ZipEntry& e : *entries) {
        EXPECT_EQ(e.folder, e.name.ends_with('/')) << e.name;
        if (e.name == "b.txt") {
            EXPECT_EQ(e.size, 2u);
            EXPECT_EQ(e.local, temp.PathOf("share/b.txt"));
            EXPECT_NE(e.inode, 0u);
        }
    }
}

// After going two levels down and listing 100 names there, the scan must return to the prefix d/,
// so the last name is d/last and not d/inner/last.
TEST(ZipScanTest, NamesAfterADeepFolderKeepTheirOwnFolder) {
    testing::TempFolder temp;
    for (int i = 0; i < 100; ++i) temp.Write("share/d/inner/f" + std::to_string(i), "");
    temp.Write("share/d/last", "");
    const auto names = Names(ScanZipTree(temp.PathOf("share/"), ZipScanRules{}));
    ASSERT_EQ(names.size(), 103u);  // d/, d/inner/, its 100 files, d/last
    EXPECT_EQ(names.back(), "d/last");
}

// Under the default rules the link out of the share is followed and the relative link to a file is
// listed as a file. The link from a/up back to the share root would form a loop and is left out,
// as is the dangling link.
TEST(ZipScanTest, FollowsLinksButNotRoundALoop) {
    testing::TempFolder temp;
    temp.Write("outside/o.txt", "o");
    temp.Write("share/a/f", "f");
    ASSERT_EQ(::symlink(temp.PathOf("outside").c_str(), temp.PathOf("share/out").c_str()), 0);
    ASSERT_EQ(::symlink(temp.PathOf("share").c_str(), temp.PathOf("share/a/up").c_str()), 0);
    ASSERT_EQ(::symlink("f", temp.PathOf("share/a/f-link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", temp.PathOf("share/dangling").c_str()), 0);
    const auto entries = ScanZipTree(temp.PathOf("share/"), ZipScanRules{});
    const std::vector<std::string> expected = {"a/", "a/f", "a/f-link", "out/", "out/o.txt"};
    EXPECT_EQ(Names(entries), expected);
}

TEST(ZipScanTest, LeavesOutLinksThatLeaveTheShareUnlessFollowingThem) {
    testing::TempFolder temp;
    temp.Write("outside/o.txt", "o");
    temp.Write("share/a/f", "f");
    ASSERT_EQ(::symlink(temp.PathOf("outside").c_str(), temp.PathOf("share/a/out").c_str()), 0);
    ASSERT_EQ(::symlink(temp.PathOf("outside/o.txt").c_str(), temp.PathOf("share/o-link").c_str()),
              0);
    ASSERT_EQ(::symlink("a", temp.PathOf("share/in").c_str()), 0);
    ASSERT_EQ(::symlink("../share/a/f", temp.PathOf("outside/back").c_str()), 0);
    // Without following, the links that leave the share are dropped, while the inside link "in" is
    // listed with its contents. With following, the outside folder appears under both a/out/ and
    // in/out/, so a folder reached twice by different paths does not count as a loop.
    const struct {
        bool follow;
        std::vector<std::string> names;
    } cases[] = {
        {false, {"a/", "a/f", "in/", "in/f"}},
        {true,
         {"a/", "a/f", "a/out/", "a/out/back", "a/out/o.txt", "in/", "in/f", "in/out/",
          "in/out/back", "in/out/o.txt", "o-link"}},
    };
    for (const auto& c : cases) {
        ZipScanRules rules;
        rules.boundary = ShareBoundary::ForShare(temp.PathOf("share/"), c.follow);
        EXPECT_EQ(Names(ScanZipTree(temp.PathOf("share/"), rules)), c.names) << c.follow;
    }
}

TEST(ZipScanTest, LeavesOutThePluginsAreaAndTheProgramsFiles) {
    testing::TempFolder temp;
    // A share that holds the program folder.
    temp.Write("home/fileshare.ini", "PortNum=80");
    temp.Write("home/readme.txt", "public");
    temp.Write("home/Plugins/Message/about.html", "about");
    temp.Write("elsewhere/t", "t");
    ASSERT_EQ(::symlink(temp.PathOf("home/Plugins").c_str(), temp.PathOf("home/way-round").c_str()),
              0);
    ASSERT_EQ(::link(temp.PathOf("home/fileshare.ini").c_str(), temp.PathOf("home/hard").c_str()),
              0);
    ZipScanRules rules;
    // The areas are given as resolved paths. With them only readme.txt remains: the settings file,
    // its hard link, the Plugins folder and the link leading to it are all left out.
    rules.areas = {Real(temp.PathOf("home")), Real(temp.PathOf("home/Plugins"))};
    rules.pluginsFolder = temp.PathOf("home/Plugins");
    EXPECT_EQ(Names(ScanZipTree(temp.PathOf("home/"), rules)),
              std::vector<std::string>{"readme.txt"});
}

TEST(ZipScanTest, TheRootHidesAFolderNamedLikeThePluginsArea) {
    testing::TempFolder temp;
    temp.Write("share/plugins/p", "p");
    temp.Write("share/other/plugins/q", "q");
    ZipScanRules rules;
    rules.hidesPluginsName = true;
    EXPECT_EQ(Names(ScanZipTree(temp.PathOf("share/"), rules)),
              (std::vector<std::string>{"other/", "other/plugins/", "other/plugins/q"}));
}

TEST(ZipScanTest, ATreeOverTheLimitIsRefused) {
    testing::TempFolder temp;
    for (const char* name : {"a", "b", "c"}) temp.Write(std::string("share/") + name, name);
    ZipScanRules rules;
    // A cap below the entry count refuses the whole scan rather than cutting the list short; a cap
    // equal to the count, three here, passes.
    rules.maxEntries = 2;
    EXPECT_FALSE(ScanZipTree(temp.PathOf("share/"), rules));
    rules.maxEntries = 3;
    EXPECT_EQ(Names(ScanZipTree(temp.PathOf("share/"), rules)).size(), 3u);
    EXPECT_FALSE(ScanZipTree(temp.PathOf("missing/"), ZipScanRules{}));
}

}  // namespace
}  // namespace tarnbrook
