/*
 * Checks replacing a file by writing a temporary beside it and then renaming it over the target.
 * It covers content, permission modes, failures that report the errno and the step that failed,
 * and recognising and removing temporaries left behind. Each test gets an empty temporary folder,
 * and listing its names shows whether any temporary was left over.
 */
#include "platform/atomic_file.h"

#include "tests/support/result_printing.h"
#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace tarnbrook {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
  protected:
    std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }
    // Lists the entry names in the test folder, so a test can prove that nothing besides the
    // expected files remains.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    testing::TempFolder temp_;
    // The folder is initialised from temp_, so temp_ must stay declared before it; members are
    // initialised in declaration order.
    fs::path folder_ = temp_.Path();
};

TEST_F(AtomicFileTest, WritesANewFileAndLeavesNoTemporary) {
    // The length of 20 is given explicitly, so the embedded zero byte and the 0xFF byte are kept
    // and the file is checked as binary content.
    const std::string content("PortNum=80\r\n\0binary\xff", 20);
    ASSERT_TRUE(ReplaceFileAtomically(PathOf("fileshare.ini"), content));
    EXPECT_EQ(ReadFile(PathOf("fileshare.ini")), content);
    EXPECT_EQ(Names(), std::set<std::string>{"fileshare.ini"});

    struct stat info {};
    ASSERT_EQ(::stat(PathOf("fileshare.ini").c_str(), &info), 0);
    // With no access given, a new file gets mode 0644.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// The requested access, not the earlier file, decides the mode: an existing 0644 file is tightened
// to 0600 when OwnerOnly is asked for.
TEST_F(AtomicFileTest, TheAskedAccessDecidesTheModeOfNewAndExistingFiles) {
    const struct {
        const char* name;
        bool existed;  // as 0644 before the write
        FileAccess access;
        unsigned mode;
    } cases[] = {
        {"new-shared", false, FileAccess::Shared, 0644},
        {"new-private", false, FileAccess::OwnerOnly, 0600},
        {"old-shared", true, FileAccess::Shared, 0644},
        {"old-private", true, FileAccess::OwnerOnly, 0600},  // tightened
    };
    for (const auto& c : cases) {
        if (c.existed) {
            std::ofstream(PathOf(c.name)) << "old";
            ASSERT_EQ(::chmod(PathOf(c.name).c_str(), 0644), 0);
        }
        ASSERT_TRUE(ReplaceFileAtomically(PathOf(c.name), "PasswordHash=x", c.access)) << c.name;
        struct stat info {};
        ASSERT_EQ(::stat(PathOf(c.name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, c.mode) << c.name;
        EXPECT_EQ(ReadFile(PathOf(c.name)), "PasswordHash=x") << c.name;
    }
}

TEST_F(AtomicFileTest, ReplacesAnExistingFileWhole) {
    std::ofstream(PathOf("a.txt")) << std::string(100000, 'x');
    ASSERT_TRUE(ReplaceFileAtomically(PathOf("a.txt"), "short"));
    EXPECT_EQ(ReadFile(PathOf("a.txt")), "short");

    // After a large write, an empty write must shrink the file to zero bytes, and no temporary may
    // remain.
    const std::string large(3 * 1024 * 1024 + 7, 'z');
    ASSERT_TRUE(ReplaceFileAtomically(PathOf("a.txt"), large));
    EXPECT_EQ(ReadFile(PathOf("a.txt")), large);
    ASSERT_TRUE(ReplaceFileAtomically(PathOf("a.txt"), ""));
    EXPECT_EQ(ReadFile(PathOf("a.txt")), "");
    EXPECT_EQ(Names(), std::set<std::string>{"a.txt"});
}

TEST_F(AtomicFileTest, FailureNamesTheStepAndLeavesNothingBehind) {
    // The temporary cannot be created in a missing folder, so the error names mkostemp with
    // ENOENT, and nothing is created.
    EXPECT_EQ(ReplaceFileAtomically(PathOf("missing/fileshare.ini"), "x"),
              (SystemError{ENOENT, "mkostemp"}));
    EXPECT_TRUE(Names().empty());

    // The rename cannot replace a folder: the temporary goes away.
    fs::create_directory(folder_ / "taken");
    std::ofstream(PathOf("taken/inside")) << "keep";
    // Renaming a file onto a folder fails with EISDIR. The temporary must then be removed, and the
    // folder and its contents left untouched.
    EXPECT_EQ(ReplaceFileAtomically(PathOf("taken"), "x"), (SystemError{EISDIR, "rename"}));
    EXPECT_EQ(Names(), std::set<std::string>{"taken"});
    EXPECT_EQ(ReadFile(PathOf("taken/inside")), "keep");
}

TEST_F(AtomicFileTest, ReadFileNamesTheFailedCall) {
    EXPECT_EQ(ReadFile(PathOf("none")), (SystemError{ENOENT, "open"}));
    // A folder opens but cannot be read.
    EXPECT_EQ(ReadFile(folder_.string()), (SystemError{EISDIR, "read"}));
    // Text() formats the error as "step: " followed by the system's message for the errno.
    EXPECT_EQ(ReadFile(PathOf("none")).Error().Text(), "open: No such file or directory");
}

}  // namespace
}  // namespace tarnbrook

namespace tarnbrook {
namespace {

// A temporary is the target's name, a dot, and exactly six ASCII letters or digits, the shape that
// mkostemp gives an "XXXXXX" suffix. IsAtomicTemporaryName accepts any target name in front, but a
// name that is only a dot and a suffix is rejected by both checks.
TEST(AtomicTemporaryName, KnowsTheNamesOfTemporaries) {
    const struct {
        const char* name;
        const char* target;
        bool ofTarget;
        bool anyTarget;
    } cases[] = {
        {"fileshare.ini.Ab12Cd", "fileshare.ini", true, true},
        {"fileshare.ini.abcdef", "fileshare.ini", true, true},
        {"fileshare.ini.Ab12C", "fileshare.ini", false, false},    // five
        {"fileshare.ini.Ab12Cde", "fileshare.ini", false, false},  // seven
        {"fileshare.ini.Ab-2Cd", "fileshare.ini", false, false},   // not a letter or digit
        {"fileshare.ini", "fileshare.ini", false, false},
        {"FILESHARE.INI.Ab12Cd", "fileshare.ini", false, true},  // names are exact
        {"other.ini.Ab12Cd", "fileshare.ini", false, true},
        {".Ab12Cd", "", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsAtomicTemporaryOf(c.name, c.target), c.ofTarget) << c.name;
        EXPECT_EQ(IsAtomicTemporaryName(c.name), c.anyTarget) << c.name;
    }
}

TEST(AtomicTemporaryName, StaleTemporariesOfOneTargetAreRemoved) {
    testing::TempFolder temp;
    const std::string target = temp.PathOf("fileshare.ini");
    // A temporary named as a write names it, left as a crash would leave it.
    std::string pattern = target + ".XXXXXX";
    // mkostemp writes the created name over the "XXXXXX" in pattern, so pattern afterwards names
    // the real file.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::close(fd);
    temp.Write("fileshare.ini", "kept");
    temp.Write("plugin.cfg.Ab12Cd", "another target's");
    temp.MakeFolder("fileshare.ini.Folder");
    // Only the real temporary is removed and counted. The target, another target's temporary and a
    // folder whose name fits the pattern all stay. A missing folder gives 0 rather than a failure.
    EXPECT_EQ(RemoveStaleTemporaries(target), 1u);
    EXPECT_FALSE(std::filesystem::exists(pattern));
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::exists(temp.PathOf("plugin.cfg.Ab12Cd")));
    EXPECT_TRUE(std::filesystem::exists(temp.PathOf("fileshare.ini.Folder")));
    EXPECT_EQ(RemoveStaleTemporaries(temp.PathOf("missing/fileshare.ini")), 0u);
}

}  // namespace
}  // namespace tarnbrook
