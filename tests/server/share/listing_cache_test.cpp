/*
 * Tests ListingCache, which keeps rendered folder pages keyed by folder and URL path. A page can
 * be stored only with a token from BeginScan taken before the folder was read, and Store refuses
 * it if the folder changed since then. Find stops returning a page once the folder, one of its
 * files or a listed subfolder time changes. Pages above the per-page limit are not kept, and the
 * total limit pushes out the oldest page.
 */
#include "server/share/listing_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

class ListingCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_.Write("share/a.txt", "a");
        temp_.MakeFolder("share/sub");
        // The folder is given with a trailing slash, the form passed to BeginScan, Store and Find
        // throughout.
        folder_ = temp_.PathOf("share/");
    }
    // Scans (nothing here but the token), keeps a page and returns it.
    std::shared_ptr<const std::string> Keep(const std::string& text = "page",
                                            ListingCache::FolderTimes subfolders = {}) {
        // The token is taken before Store, as in a real scan, so any change after this point makes
        // the page stale.
        auto token = cache_.BeginScan(folder_);
        EXPECT_TRUE(token);
        auto page = std::make_shared<const std::string>(text);
        cache_.Store(folder_, "/", *token, page, std::move(subfolders));
        return page;
    }
    std::int64_t ModifiedTime(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        // Converts the stat time into the nanosecond count that FolderTimes pairs with a subfolder
        // name.
        return ModifiedNanoseconds(st);
    }

    testing::TempFolder temp_;
    std::string folder_;
    // The page limit is 1024 bytes and the total limit is 4096 bytes.
    ListingCache cache_{1024, 4096};
};

TEST_F(ListingCacheTest, KeptPageIsFoundUntilTheFolderChanges) {
    namespace fs = std::filesystem;
    // The fourth and fifth changes alter only a file's size or time, not the folder's entries, yet
    // each must still make the page stale.
    const std::function<void(const std::string&)> changes[] = {
        [&](const std::string&) { temp_.Write("share/new.txt", "n"); },
        [&](const std::string& f) { fs::remove(f + "a.txt"); },
        [&](const std::string& f) { fs::rename(f + "a.txt", f + "b.txt"); },
        [&](const std::string&) { temp_.Write("share/a.txt", "longer"); },
        [&](const std::string& f) {
            fs::last_write_time(f + "a.txt",
                                fs::file_time_type::clock::now() - std::chrono::hours(1));
        },
        [&](const std::string& f) { fs::create_directory(f + "newfolder"); },
    };
    int n = 0;
    for (const auto& change : changes) {
        // The remove and rename changes leave a.txt missing, so it is put back before the next
        // round.
        if (!fs::exists(folder_ + "a.txt")) temp_.Write("share/a.txt", "a");
        Keep();
        ASSERT_TRUE(cache_.Find(folder_, "/")) << n;
        // The same folder under another URL path is a separate key with no page.
        EXPECT_FALSE(cache_.Find(folder_, "/other/")) << n;
        change(folder_);
        EXPECT_FALSE(cache_.Find(folder_, "/")) << "change " << n;
        ++n;
    }
}

TEST_F(ListingCacheTest, SubfolderTimeIsRechecked) {
    // Only because sub's time is listed with the page can a write inside sub, which leaves the
    // parent's time alone, make the page stale.
    Keep("page", {{"sub", ModifiedTime(folder_ + "sub")}});
    ASSERT_TRUE(cache_.Find(folder_, "/"));
    // Adding inside the sub-folder changes its time; the parent hears nothing.
    temp_.Write("share/sub/inner.txt", "i");
    EXPECT_FALSE(cache_.Find(folder_, "/"));
}

TEST_F(ListingCacheTest, PageFromAScanOvertakenByAChangeIsNotKept) {
    auto token = cache_.BeginScan(folder_);
    ASSERT_TRUE(token);
    temp_.Write("share/during-scan.txt", "x");  // after the scan began
    cache_.Store(folder_, "/", *token, std::make_shared<const std::string>("stale"), {});
    EXPECT_FALSE(cache_.Find(folder_, "/"));
}

TEST_F(ListingCacheTest, SizeLimits) {
    // 2000 bytes is over the 1024-byte page limit, so nothing is kept.
    Keep(std::string(2000, 'x'));  // over the page limit
    EXPECT_FALSE(cache_.Find(folder_, "/"));
    // Five pages of 1000 bytes do not fit into 4096: the oldest goes.
    std::vector<std::string> folders;
    for (int i = 0; i < 5; ++i) folders.push_back(temp_.MakeFolder("f" + std::to_string(i) + "/"));
    for (const auto& f : folders) {
        auto token = cache_.BeginScan(f);
        ASSERT_TRUE(token);
        cache_.Store(f, "/", *token, std::make_shared<const std::string>(1000, 'p'), {});
    }
    // Five 1000-byte pages make 5000 bytes, over 4096; four make 4000, so dropping only the first
    // page is enough.
    EXPECT_FALSE(cache_.Find(folders[0], "/"));
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(cache_.Find(folders[i], "/")) << i;
    EXPECT_LE(cache_.TotalBytes(), 4096u);
}

// The scan token doubles as the generation, which Find reports through its optional out pointer.
// Store returns true only when it actually keeps a page.
TEST_F(ListingCacheTest, KeptPageCarriesTheGenerationOfItsScan) {
    auto token = cache_.BeginScan(folder_);
    ASSERT_TRUE(token);
    EXPECT_TRUE(cache_.Store(folder_, "/", *token, std::make_shared<const std::string>("p"), {}));
    std::uint64_t generation = 0;
    ASSERT_TRUE(cache_.Find(folder_, "/", &generation));
    EXPECT_EQ(generation, *token);
    // The same page again: nothing new is kept, the generation stands.
    EXPECT_FALSE(cache_.Store(folder_, "/", *token, std::make_shared<const std::string>("p"), {}));
    ASSERT_TRUE(cache_.Find(folder_, "/", &generation));
    EXPECT_EQ(generation, *token);

    // Another folder never shares a generation.
    const std::string other = temp_.MakeFolder("other/");
    auto otherToken = cache_.BeginScan(other);
    ASSERT_TRUE(otherToken);
    EXPECT_NE(*otherToken, *token);

    // A change gives the folder a new generation; a page of the old one is refused.
    temp_.Write("share/added.txt", "x");
    EXPECT_FALSE(cache_.Find(folder_, "/"));
    // The change gave the folder a new generation, so the old token no longer fits.
    EXPECT_FALSE(cache_.Store(folder_, "/", *token, std::make_shared<const std::string>("p"), {}));
    auto next = cache_.BeginScan(folder_);
    ASSERT_TRUE(next);
    EXPECT_NE(*next, *token);
    EXPECT_NE(*next, *otherToken);
    EXPECT_TRUE(cache_.Store(folder_, "/", *next, std::make_shared<const std::string>("q"), {}));
    ASSERT_TRUE(cache_.Find(folder_, "/", &generation));
    EXPECT_EQ(generation, *next);
}

TEST_F(ListingCacheTest, FolderForgottenToMakeRoomTakesANewGeneration) {
    // One folder shown under two paths; the second page pushes the first out,
    // which leaves the folder without a page and unwatched.
    ListingCache small{1024, 1500};
    auto token = small.BeginScan(folder_);
    ASSERT_TRUE(token);
    EXPECT_TRUE(
        small.Store(folder_, "/a/", *token, std::make_shared<const std::string>(1000, 'a'), {}));
    EXPECT_FALSE(
        small.Store(folder_, "/b/", *token, std::make_shared<const std::string>(1000, 'b'), {}));
    EXPECT_FALSE(small.Find(folder_, "/a/"));
    EXPECT_FALSE(small.Find(folder_, "/b/"));
    auto again = small.BeginScan(folder_);
    ASSERT_TRUE(again);
    // The new token differs from the one both pages were offered under.
    EXPECT_NE(*again, *token);
}

TEST_F(ListingCacheTest, RemovedFolderIsForgotten) {
    Keep();
    std::filesystem::remove_all(folder_);
    EXPECT_FALSE(cache_.Find(folder_, "/"));
    // Once the folder is removed, BeginScan returns an empty optional, so no page can be stored
    // for it.
    EXPECT_FALSE(cache_.BeginScan(folder_));
}

}  // namespace
}  // namespace tarnbrook
