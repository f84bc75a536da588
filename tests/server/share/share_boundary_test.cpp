/*
 * Tests the share boundary. PathWithin compares path strings by whole components, and
 * ShareBoundary decides whether a path, once its links are followed, still lies inside the
 * configured share. The folder fixture lays out a share, an outside folder, a sibling whose name
 * starts like the share's, and links among them, so each case checks where a path truly ends up.
 */
#include "server/share/share_boundary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

// "/srv/share-other/x" and "/srv/shar" fail because a match must end at a slash or at the end of
// the root, while "/" holds every absolute path.
TEST(ShareBoundaryTest, PathWithinComparesWholeComponents) {
    const struct {
        const char* path;
        const char* root;
        bool within;
    } cases[] = {
        {"/srv/share", "/srv/share", true},
        {"/srv/share/a.txt", "/srv/share", true},
        {"/srv/share/sub/b", "/srv/share", true},
        {"/srv/share-other/x", "/srv/share", false},
        {"/srv/shar", "/srv/share", false},
        {"/srv", "/srv/share", false},
        {"/etc/passwd", "/", true},
        {"/srv/share", "", false},  // an unknown share holds nothing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathWithin(c.path, c.root), c.within) << c.path << " in " << c.root;
    }
}

class ShareBoundaryFolderTest : public ::testing::Test {
  protected:
    // "../a.txt" is a relative target, read from the link's own folder, and share/chain leaves
    // through outside/back before it comes back to share/a.txt. share/dangling leads to nothing,
    // and "via" is a link to the whole share.
    void SetUp() override {
        temp_.Write("share/a.txt", "a");
        temp_.Write("share/sub/b.txt", "b");
        temp_.Write("outside/secret.txt", "s");
        temp_.Write("outside/dir/c.txt", "c");
        temp_.Write("share-other/x.txt", "x");
        Link("../a.txt", "share/sub/in-file");
        Link(temp_.PathOf("share/sub"), "share/in-folder");
        Link(temp_.PathOf("outside/secret.txt"), "share/sub/out-file");
        Link(temp_.PathOf("outside/dir"), "share/out-folder");
        Link(temp_.PathOf("share/a.txt"), "outside/back");
        Link(temp_.PathOf("outside/back"), "share/chain");
        Link(temp_.PathOf("nothing"), "share/dangling");
        Link(temp_.PathOf("share-other/x.txt"), "share/other");
        Link(temp_.PathOf("share"), "via");
    }
    // A failed ASSERT in this helper stops only the helper and not SetUp, so later links are still
    // made and the failing one is named in the message.
    void Link(const std::string& target, const char* rel) {
        ASSERT_EQ(::symlink(target.c_str(), temp_.PathOf(rel).c_str()), 0) << rel;
    }
    testing::TempFolder temp_;
};

TEST_F(ShareBoundaryFolderTest, OnlyWhatStaysInsideIsAdmitted) {
    const struct {
        const char* share;  // as the owner configured it
        const char* path;
        bool admitted;
    } cases[] = {
        {"share/", "share/a.txt", true},
        {"share/", "share/sub/", true},
        {"share/", "share/", true},
        {"share/", "share/sub/in-file", true},
        {"share/", "share/in-folder/b.txt", true},
        {"share/", "share/sub/out-file", false},
        {"share/", "share/out-folder", false},
        {"share/", "share/out-folder/c.txt", false},  // through a link that leaves
        {"share/", "share/chain", true},              // leaves, then comes back
        {"share/", "share/dangling", false},
        {"share/", "share/other", false},  // "share-other" only starts like it
        // A share reached through a link is compared with its links resolved.
        {"via/", "via/a.txt", true},
        {"via/", "via/in-folder/b.txt", true},
        {"via/", "share/a.txt", true},
        {"via/", "via/out-folder/c.txt", false},
        {"missing/", "share/a.txt", false},  // no share: no link is followed
    };
    for (const auto& c : cases) {
        // With false, only links that stay inside the share are followed; the true call below
        // admits every case, even the dangling link and the missing share.
        const ShareBoundary boundary = ShareBoundary::ForShare(temp_.PathOf(c.share), false);
        EXPECT_FALSE(boundary.FollowsAll());
        EXPECT_EQ(boundary.Admits(temp_.PathOf(c.path)), c.admitted) << c.path << " in " << c.share;
        // The owner's choice to follow every link admits each of them.
        EXPECT_TRUE(
            ShareBoundary::ForShare(temp_.PathOf(c.share), true).Admits(temp_.PathOf(c.path)))
            << c.path;
    }
    // A boundary built by default follows every link.
    EXPECT_TRUE(ShareBoundary().FollowsAll());
}

}  // namespace
}  // namespace tarnbrook
