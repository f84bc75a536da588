/*
 * Tests choosing, filling and upgrading the per-user program folder. UserProgramFolderPath and
 * ChooseCopyAction are checked as pure functions over tables of inputs. The PrepareTest fixture
 * lays out a package-like folder in a TempFolder, and PrepareUserProgramFolder copies it into a
 * user folder under home. Running Prepare twice models a first run followed by an upgrade: the
 * owner's edits must survive, changed programs must be replaced without disturbing an open handle,
 * and unchanged programs must keep their inode. The last tests cover when the packaged marker or
 * an unwritable folder sends users to their own folder, with XDG_DATA_HOME set through
 * ScopedVariable.
 */
#include "shell/user_program_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Reads the whole file as bytes. A missing file gives an empty string, because nothing is
// extracted from a stream that never opened.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Uses lstat, so a symlink's own inode is returned and not its target's. A path that does not
// exist gives 0. A file rewritten as a new file gets a new inode, which is how the tests tell
// replaced files from ones left alone.
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A trailing slash on either variable is absorbed, so "/data/" still gives "/data/tarnbrook/". An
// empty or relative XDG_DATA_HOME falls back to HOME plus .local/share. With no usable
// XDG_DATA_HOME and an empty or relative HOME there is no folder at all, and the result is
// nullopt.
TEST(UserProgramFolderTest, PathFollowsXdgDataHomeThenHome) {
    const struct {
        std::string_view xdgDataHome, home;
        std::optional<std::string> expected;
    } cases[] = {
        {"/data", "/home/ann", "/data/tarnbrook/"},
        {"/data/", "/home/ann", "/data/tarnbrook/"},
        {"", "/home/ann", "/home/ann/.local/share/tarnbrook/"},
        {"", "/home/ann/", "/home/ann/.local/share/tarnbrook/"},
        // A relative XDG_DATA_HOME is not to be used.
        {"data", "/home/ann", "/home/ann/.local/share/tarnbrook/"},
        {"", "", std::nullopt},
        {"data", "home/ann", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UserProgramFolderPath(c.xdgDataHome, c.home), c.expected)
            << "'" << c.xdgDataHome << "' '" << c.home << "'";
    }
}

// When no file is present, the result is Copy for both kinds. For a file whose third field is
// true, any difference in the first two values gives Replace: 999 against 1000, or 49 against 50.
// Equal values give Keep. A file whose third field is false is kept even when both of its values
// differ.
TEST(UserProgramFolderTest, MissingFilesAreCopiedChangedProgramsReplacedTheRestKept) {
    const FileFacts program{1000, 50, true};
    const FileFacts settings{40, 50, false};
    const struct {
        FileFacts installed;
        std::optional<FileFacts> present;
        CopyAction expected;
    } cases[] = {
        {program, std::nullopt, CopyAction::Copy},
        {settings, std::nullopt, CopyAction::Copy},
        {program, FileFacts{1000, 50, true}, CopyAction::Keep},
        {program, FileFacts{999, 50, true}, CopyAction::Replace},
        {program, FileFacts{1000, 49, true}, CopyAction::Replace},
        // The owner's own setting.ini survives an upgrade.
        {settings, FileFacts{60, 70, false}, CopyAction::Keep},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ChooseCopyAction(cases[i].installed, cases[i].present), cases[i].expected)
            << "case " << i;
    }
}

// An installed program folder as the package lays it out.
class PrepareTest : public ::testing::Test {
  protected:
    // Lays out a share file, a help page, a plug-in's setting.ini and two plug-in programs with
    // mode 0755. Both folder paths end in a slash so file names can be appended directly. user_
    // names a folder under home that does not exist yet; Prepare has to create it.
    void SetUp() override {
        installed_ = temp_.MakeFolder("usr/lib/tarnbrook") + "/";
        temp_.Write("usr/lib/tarnbrook/root/README.txt", "demo share");
        temp_.Write("usr/lib/tarnbrook/help/index.html", "<p>help</p>");
        temp_.Write("usr/lib/tarnbrook/Plugins/Message/setting.ini", "Enable=True\r\n");
        for (const char* program : {"message", "gullwatch"}) {
            const auto path =
                temp_.Write(std::string("usr/lib/tarnbrook/Plugins/Message/") + program,
                            std::string("program ") + program);
            fs::permissions(path, fs::perms(0755));
        }
        user_ = temp_.PathOf("home/ann/.local/share/tarnbrook/");
    }

    // error_ is cleared before each call, so a message left from an earlier Prepare cannot satisfy
    // a later check.
    bool Prepare() {
        error_.clear();
        return PrepareUserProgramFolder(installed_, user_, &error_);
    }

    TempFolder temp_;
    std::string installed_;
    std::string user_;
    std::string error_;
};

// On a first run, help arrives as a symlink that can still be read through. The programs must be
// real, executable files, and the plug-in folder must be writable.
TEST_F(PrepareTest, AFirstRunCopiesShareAndPlugInsAndLinksTheHelp) {
    ASSERT_TRUE(Prepare()) << error_;
    EXPECT_EQ(ReadFile(user_ + "root/README.txt"), "demo share");
    EXPECT_TRUE(fs::is_symlink(user_ + "help"));
    EXPECT_EQ(ReadFile(user_ + "help/index.html"), "<p>help</p>");
    EXPECT_EQ(ReadFile(user_ + "Plugins/Message/setting.ini"), "Enable=True\r\n");
    // Real copies: a program started from here finds this folder as its own.
    for (const char* program : {"message", "gullwatch"}) {
        const std::string copy = user_ + "Plugins/Message/" + program;
        EXPECT_FALSE(fs::is_symlink(copy)) << program;
        EXPECT_EQ(ReadFile(copy), std::string("program ") + program);
        EXPECT_EQ(::access(copy.c_str(), X_OK), 0) << program;
    }
    EXPECT_EQ(::access((user_ + "Plugins/Message").c_str(), W_OK), 0);
}

TEST_F(PrepareTest, LaterRunsKeepTheOwnersFilesAndBringUpgradedProgramsOnly) {
    ASSERT_TRUE(Prepare()) << error_;
    const std::string message = user_ + "Plugins/Message/message";
    const std::string gullwatch = user_ + "Plugins/Message/gullwatch";
    const ino_t gullwatchBefore = InodeOf(gullwatch);
    temp_.Write("home/ann/.local/share/tarnbrook/Plugins/Message/setting.ini", "Enable=False\r\n");
    fs::remove(user_ + "root/README.txt");
    temp_.Write("home/ann/.local/share/tarnbrook/Plugins/Message/include.tbk", "an answer");
    // The old message program is still running while the upgrade comes.
    const int running = ::open(message.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(running, 0);
    temp_.Write("usr/lib/tarnbrook/Plugins/Message/message", "program message, version 2");

    ASSERT_TRUE(Prepare()) << error_;
    EXPECT_EQ(ReadFile(message), "program message, version 2");
    EXPECT_EQ(::access(message.c_str(), X_OK), 0);
    char seen[32] = {};
    // 15 is the length of "program message". Reading the old bytes through the old descriptor
    // after Prepare shows that the upgrade wrote a new file in place of the old one, instead of
    // overwriting the old file's contents.
    EXPECT_EQ(::pread(running, seen, sizeof seen, 0), 15);
    EXPECT_STREQ(seen, "program message");
    ::close(running);
    EXPECT_EQ(InodeOf(gullwatch), gullwatchBefore) << "an unchanged program is not copied again";
    EXPECT_EQ(ReadFile(user_ + "Plugins/Message/setting.ini"), "Enable=False\r\n");
    EXPECT_EQ(ReadFile(user_ + "Plugins/Message/include.tbk"), "an answer");
    // The owner deleted README.txt after the first run, and the second run must not bring it back.
    EXPECT_FALSE(fs::exists(user_ + "root/README.txt"))
        << "root/ is the owner's after the first run";
    // No temporary ".new-" file may be left behind in the plug-in folder after a program is
    // replaced.
    for (const auto& entry : fs::directory_iterator(user_ + "Plugins/Message")) {
        EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos);
    }
}

TEST_F(PrepareTest, AFolderThatCannotBeMadeIsReportedWithItsPath) {
    // A regular file sitting where the .local folder belongs makes creating the user folder fail.
    temp_.Write("home/ann/.local", "a file where a folder should be");
    EXPECT_FALSE(Prepare());
    // The error must name the user folder, compared here without its trailing slash.
    EXPECT_NE(error_.find(user_.substr(0, user_.size() - 1)), std::string::npos) << error_;
}

TEST_F(PrepareTest, ThePackagedMarkerSendsUsersToTheirOwnFolder) {
    EXPECT_FALSE(UsesUserProgramFolder(installed_));
    temp_.Write("usr/lib/tarnbrook/" + std::string(kPackagedMarker), "");
    EXPECT_TRUE(UsesUserProgramFolder(installed_));
}

TEST_F(PrepareTest, AnUnwritableProgramFolderSendsUsersToTheirOwnFolder) {
    // Permission bits do not stop root, so the unwritable case cannot be produced for root.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    fs::permissions(installed_, fs::perms(0555));
    EXPECT_TRUE(UsesUserProgramFolder(installed_));
    // The folder is made writable again after the check, whatever the check's outcome.
    fs::permissions(installed_, fs::perms(0755));
}

// Sets an environment variable for one test and restores it afterwards.
class ScopedVariable {
  public:
    // Only the name pointer is stored, so the string it points to must outlive this object. Any
    // earlier value is saved first, so the destructor can put it back. If the variable was not set
    // before, the destructor unsets it instead.
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Without the marker, the installed folder itself is returned and nothing is created under
// XDG_DATA_HOME. With the marker, the user folder under XDG_DATA_HOME is returned, and it is
// filled as well: the gullwatch program copy exists afterwards.
TEST_F(PrepareTest, TheDefaultFolderIsTheProgramsOwnUnlessPackaged) {
    const ScopedVariable data("XDG_DATA_HOME", temp_.PathOf("data"));
    std::string error;
    EXPECT_EQ(DefaultProgramFolder(installed_, &error), installed_);
    EXPECT_FALSE(fs::exists(temp_.PathOf("data")));

    temp_.Write("usr/lib/tarnbrook/" + std::string(kPackagedMarker), "");
    EXPECT_EQ(DefaultProgramFolder(installed_, &error), temp_.PathOf("data/tarnbrook/")) << error;
    EXPECT_TRUE(fs::exists(temp_.PathOf("data/tarnbrook/Plugins/Message/gullwatch")));
}

}  // namespace
}  // namespace tarnbrook
