/*
 * Tests UploadFolder, which receives uploads into a folder. OpenPartial opens a hidden partial
 * file for an upload, either fresh or to continue it, and PartialLength tells how many bytes it
 * already holds. Complete moves the finished bytes under a free visible name and returns that
 * name. The tests cover resumption, numbering around names already taken, refusing to follow
 * links, and sweeping partials older than a given age.
 */
#include "server/uploads/upload_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "server/uploads/upload_name.h"
#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

namespace fs = std::filesystem;

// Reads a whole file in binary mode, so that contents can be compared byte for byte.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A short write fails the test, so every byte given is known to have reached the partial.
void Append(const UniqueFd& file, std::string_view bytes) {
    ASSERT_EQ(::write(file.Get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

class UploadFolderTest : public ::testing::Test {
  protected:
    UploadFolder Opened() {
        auto folder = UploadFolder::Open(temp_.Path());
        EXPECT_TRUE(folder.HasValue());
        return std::move(folder).Value();
    }
    testing::TempFolder temp_;
};

TEST_F(UploadFolderTest, AnUploadGrowsHiddenAndContinuesWhereItStopped) {
    const UploadFolder folder = Opened();
    // An upload with no partial yet reads as length zero, not as an error.
    EXPECT_EQ(folder.PartialLength("a.txt"), 0u);
    {
        auto file = folder.OpenPartial("a.txt", UploadFolder::Start::Fresh);
        ASSERT_TRUE(file.HasValue());
        Append(*file, "hello ");
    }
    EXPECT_EQ(folder.PartialLength("a.txt"), 6u);
    EXPECT_FALSE(fs::exists(temp_.PathOf("a.txt")));  // not under its name while partial
    {
        auto file = folder.OpenPartial("a.txt", UploadFolder::Start::Continue);
        ASSERT_TRUE(file.HasValue());
        Append(*file, "world");
    }
    // Complete returns the name the file got, its own here since nothing held it; afterwards the
    // partial is gone.
    EXPECT_EQ(folder.Complete("a.txt"), std::string("a.txt"));
    EXPECT_EQ(Read(temp_.PathOf("a.txt")), "hello world");
    EXPECT_EQ(folder.PartialLength("a.txt"), 0u);

    // Fresh throws away what a broken earlier upload left.
    {
        auto file = folder.OpenPartial("b.txt", UploadFolder::Start::Fresh);
        Append(*file, "old");
    }
    {
        auto file = folder.OpenPartial("b.txt", UploadFolder::Start::Fresh);
        Append(*file, "new");
    }
    EXPECT_EQ(folder.Complete("b.txt"), std::string("b.txt"));
    EXPECT_EQ(Read(temp_.PathOf("b.txt")), "new");
}

TEST_F(UploadFolderTest, ANameInUseGetsTheNextNumberAndNothingIsReplaced) {
    temp_.Write("photo.jpg", "first");
    temp_.Write("photo (1).jpg", "second");
    const UploadFolder folder = Opened();
    // Both uploads share one partial, so the second Fresh drops "third" and only "fourth" is
    // completed.
    for (const std::string bytes : {"third", "fourth"}) {
        auto file = folder.OpenPartial("photo.jpg", UploadFolder::Start::Fresh);
        Append(*file, bytes);
    }
    // The second OpenPartial started the same partial file afresh.
    EXPECT_EQ(folder.Complete("photo.jpg"), std::string("photo (2).jpg"));
    EXPECT_EQ(Read(temp_.PathOf("photo.jpg")), "first");
    EXPECT_EQ(Read(temp_.PathOf("photo (1).jpg")), "second");
    EXPECT_EQ(Read(temp_.PathOf("photo (2).jpg")), "fourth");
    // A folder or a link under the name counts as taken too.
    temp_.MakeFolder("dir");
    // The link points outside the folder; completing must pass it over without writing through it,
    // and it must still be a link afterwards.
    fs::create_symlink("/etc/passwd", temp_.PathOf("link"));
    for (const std::string name : {"dir", "link"}) {
        auto file = folder.OpenPartial(name, UploadFolder::Start::Fresh);
        Append(*file, "x");
        EXPECT_EQ(folder.Complete(name), name + " (1)");
    }
    EXPECT_TRUE(fs::is_symlink(temp_.PathOf("link")));
}

TEST_F(UploadFolderTest, LinksAreNeverFollowed) {
    testing::TempFolder elsewhere;
    const std::string target = elsewhere.Write("victim", "keep");
    // The partial's own name is a link to a file elsewhere: opening or measuring the partial
    // fails, and the target keeps its bytes.
    fs::create_symlink(target, temp_.PathOf(PartialUploadName("x.txt")));
    const UploadFolder folder = Opened();
    EXPECT_FALSE(folder.OpenPartial("x.txt", UploadFolder::Start::Fresh).HasValue());
    EXPECT_FALSE(folder.PartialLength("x.txt").HasValue());
    EXPECT_EQ(Read(target), "keep");

    fs::create_directory_symlink(elsewhere.Path(), temp_.PathOf("inbox-link"));
    // A folder given as a link to another folder is refused as well.
    EXPECT_FALSE(UploadFolder::Open(temp_.PathOf("inbox-link")).HasValue());
}

TEST_F(UploadFolderTest, StalePartialsAreSweptFreshOnesAndOtherFilesStay) {
    const UploadFolder folder = Opened();
    for (const std::string name : {"old.bin", "new.bin"}) {
        auto file = folder.OpenPartial(name, UploadFolder::Start::Fresh);
        Append(*file, "x");
    }
    // A file whose name resembles a partial's but was not made by OpenPartial must survive the
    // sweep.
    temp_.Write(".tarnbrook-upload-notapartial", "x");
    const std::string old = temp_.PathOf(PartialUploadName("old.bin"));
    // Access and modification times are both set 7200 seconds back, two hours, which is past the
    // one-hour age given to the sweep.
    const timespec times[2] = {{std::time(nullptr) - 7200, 0}, {std::time(nullptr) - 7200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, 0), 0);

    // The sweep returns how many files it removed, here only old.bin's partial.
    EXPECT_EQ(folder.RemoveStalePartials(std::chrono::hours(1)), 1);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(folder.PartialLength("new.bin"), 1u);
    EXPECT_TRUE(fs::exists(temp_.PathOf(".tarnbrook-upload-notapartial")));
    // ValueOr(0) makes a failure read as zero, which this check would reject.
    EXPECT_GT(folder.FreeBytes().ValueOr(0), 0u);
}

}  // namespace
}  // namespace tarnbrook
