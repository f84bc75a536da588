/*
 * Tests the runtime-folder helpers and the window directory, where one program per title holds a
 * Unix socket and receives show, raise and flash commands sent by others. The free-function tests
 * check pure rules case by case: which folder is chosen, when a folder counts as private, how a
 * title becomes a file name and which words parse as commands. The fixture opens a directory
 * inside a temporary folder and turns an EventLoop by hand, because a holder's callback is only
 * seen after the loop has turned. RunUntil waits for a delivery, and ConnectRaw writes bytes
 * straight to a holder's socket. Later tests cover a stale socket, junk input, a vanished folder
 * and paths longer than sockaddr_un can hold.
 */
#include "platform/window_directory.h"

#include "platform/runtime_folder.h"
#include "tests/support/result_printing.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnbrook {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

// Checks done before each turn, so a condition that is already true returns at once without
// turning the loop. The wait is capped near 5 s; false lets the caller's ASSERT report the timeout
// instead of hanging.
bool RunUntil(EventLoop& loop, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        loop.RunOnce(10);
    }
    return true;
}

// Sends raw bytes to a title's socket, as a misbehaving caller would.
UniqueFd ConnectRaw(const std::string& socketPath) {
    // SOCK_CLOEXEC keeps this descriptor out of any program the process later executes.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most size - 1 bytes into the zeroed address always leaves a terminating NUL; a
    // longer path is cut short.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    // An empty UniqueFd means the connect failed; callers check Valid() before writing.
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return UniqueFd();
    }
    return fd;
}

TEST(RuntimeFolderTest, ChoosesTheFirstVariableThatIsSet) {
    struct Case {
        std::string tarnbrook;
        std::string xdg;
        std::string folder;
    };
    // Read row by row: a set first variable wins and ends with exactly one separator; otherwise
    // the second variable gets "tarnbrook/" after a single separator; with both empty the fallback
    // uses the uid, so 1000 gives "/tmp/tarnbrook-1000/".
    const std::vector<Case> cases = {
        {"/run/t", "/run/user/1000", "/run/t/"},
        {"/run/t/", "", "/run/t/"},
        {"", "/run/user/1000", "/run/user/1000/tarnbrook/"},
        {"", "/run/user/1000/", "/run/user/1000/tarnbrook/"},
        {"", "", "/tmp/tarnbrook-1000/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseRuntimeFolder(c.tarnbrook, c.xdg, 1000), c.folder)
            << c.tarnbrook << " | " << c.xdg;
    }
}

TEST(RuntimeFolderTest, MakesAPrivateFolderAndRefusesSharedOnes) {
    TempFolder temp;
    const std::string fresh = temp.PathOf("fresh/");
    // The folder does not exist yet, so this call must create it.
    ASSERT_TRUE(EnsurePrivateFolder(fresh));
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    // Masking with 0777 compares only permission bits and drops the file-type bits.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Made once, accepted again.
    EXPECT_TRUE(EnsurePrivateFolder(fresh));

    // Parents are not made.
    EXPECT_EQ(EnsurePrivateFolder(temp.PathOf("a/b/")), (SystemError{ENOENT, "mkdir"}));

    // 0770 and 0702 both let someone other than the owner write and are refused; 0705, which
    // others may only read and enter, is accepted.
    const std::string shared = temp.MakeFolder("shared");
    ::chmod(shared.c_str(), 0770);
    EXPECT_EQ(EnsurePrivateFolder(shared), (SystemError{EPERM, "private folder mode"}));
    ::chmod(shared.c_str(), 0702);
    EXPECT_EQ(EnsurePrivateFolder(shared), (SystemError{EPERM, "private folder mode"}));
    ::chmod(shared.c_str(), 0705);
    EXPECT_TRUE(EnsurePrivateFolder(shared));

    const std::string file = temp.Write("file", "x");
    EXPECT_EQ(EnsurePrivateFolder(file), (SystemError{ENOTDIR, "private folder"}));

    // A link to a good folder is not the folder.
    const std::string link = temp.PathOf("link");
    std::filesystem::create_directory_symlink(fresh, link);
    // A trailing separator would normally make path lookup resolve through the link, yet the link
    // is still refused like a plain file.
    EXPECT_EQ(EnsurePrivateFolder(link + "/"), (SystemError{ENOTDIR, "private folder"}));
}

TEST(RuntimeFolderTest, RefusesAFolderOfAnotherUser) {
    TempFolder temp;
    const std::string theirs = temp.MakeFolder("theirs");
    ::chmod(theirs.c_str(), 0700);
    // Giving the folder to another uid needs privilege; without it the test is skipped instead of
    // failing.
    if (::chown(theirs.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs the right to chown";
    EXPECT_EQ(EnsurePrivateFolder(theirs), (SystemError{EPERM, "private folder owner"}));
}

TEST(RuntimeFolderTest, FolderOfAProgramFileEndsWithOneSeparator) {
    struct Case {
        std::string program;
        std::string folder;
    };
    // The trailing separator is kept in every case, including root and a bare name that yields
    // "./", so a file name can be appended directly.
    const std::vector<Case> cases = {
        {"/opt/tarnbrook/Plugins/Message/message", "/opt/tarnbrook/Plugins/Message/"},
        {"/gullwatch", "/"},
        {"gullwatch", "./"},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderOfProgramFile(c.program), c.folder) << c.program;
}

TEST(WindowSocketNameTest, EncodesTitlesIntoPlainFileNames) {
    struct Case {
        std::string title;
        std::string name;
    };
    // Each byte outside letters, digits, '-' and '.' becomes "%" plus two upper-case hex digits.
    // '%' itself becomes "%25", so "a%20b" cannot collide with "a b". Only a leading dot is
    // escaped, which is why ".." becomes "%2E.".
    const std::vector<Case> cases = {
        {"Gullwatch", "Gullwatch"},
        {"Tarnbrook Pro - NT Service", "Tarnbrook%20Pro%20-%20NT%20Service"},
        {"a/b", "a%2Fb"},
        {"a%20b", "a%2520b"},
        {"x.lock", "x.lock"},
        {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},
        // No hidden names and no "." or "..".
        {".", "%2E"},
        {"..", "%2E."},
        {".x", "%2Ex"},
    };
    for (const auto& c : cases) EXPECT_EQ(WindowSocketName(c.title), c.name) << c.title;
}

TEST(WindowSocketNameTest, LongTitlesStayShortAndApart) {
    // 201-byte titles overflow the length limit; the names must still differ when only the last
    // byte differs, and must come out the same on every call.
    const std::string base(200, 'a');
    const std::string one = WindowSocketName(base + "1");
    const std::string two = WindowSocketName(base + "2");
    EXPECT_NE(one, two);
    EXPECT_LE(one.size(), 80u);
    EXPECT_EQ(one, WindowSocketName(base + "1"));
    // A cut never splits a "%XX": every "%" is followed by two hexadecimal digits.
    for (std::size_t offset = 0; offset < 4; ++offset) {
        const std::string name = WindowSocketName(std::string(offset, 'a') + std::string(100, ' '));
        const auto tilde = name.find('~');
        ASSERT_NE(tilde, std::string::npos);
        for (std::size_t i = 0; i < tilde; ++i) {
            if (name[i] == '%') {
                ASSERT_LT(i + 2, tilde) << name;
            }
        }
    }
}

TEST(WindowCommandTest, ParsesOnlyTheThreeWords) {
    struct Case {
        std::string text;
        std::optional<WindowCommand> command;
    };
    // Only the exact lower-case words parse: a capital letter, a trailing space, empty text and
    // joined words are all refused.
    const std::vector<Case> cases = {
        {"show", WindowCommand::Show},   {"raise", WindowCommand::Raise},
        {"flash", WindowCommand::Flash}, {"Show", std::nullopt},
        {"show ", std::nullopt},         {"", std::nullopt},
        {"showraise", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseWindowCommand(c.text), c.command) << c.text;
    // WindowCommandText must give back exactly the word that ParseWindowCommand accepts for every
    // command.
    for (const auto command : {WindowCommand::Show, WindowCommand::Raise, WindowCommand::Flash}) {
        EXPECT_EQ(ParseWindowCommand(WindowCommandText(command)), command);
    }
}

// Gives each test a directory opened inside its own temporary folder, plus a loop to turn. A fatal
// failure in SetUp stops gtest from running the test body, so directory_ is always set when a test
// starts. temp_ is declared first and destroyed last, so the folder outlives the directory that
// uses it.
class WindowDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = WindowDirectory::OpenIn(temp_.Path());
        ASSERT_TRUE(opened);
        directory_.emplace(*opened);
    }

    // Builds the holder's socket file name: the directory folder, the encoded title, then
    // ".socket". Tests use it to inspect files or plant them directly.
    std::string SocketPath(const std::string& title) const {
        return directory_->Folder() + WindowSocketName(title) + ".socket";
    }

    TempFolder temp_;
    std::optional<WindowDirectory> directory_;
    EventLoop loop_;
};

TEST_F(WindowDirectoryTest, OneHolderPerTitleAndCommandsArriveInOrder) {
    std::vector<WindowCommand> received;
    const std::string title = "Gullwatch for Tarnbrook Pro";
    EXPECT_FALSE(directory_->Find(title));
    // With no socket file for the title, connect fails with ENOENT.
    EXPECT_EQ(directory_->Send(title, {WindowCommand::Show}), (SystemError{ENOENT, "connect"}));
    {
        WindowRegistration first(loop_, *directory_, title,
                                 [&](WindowCommand c) { received.push_back(c); });
        ASSERT_EQ(first.outcome(), WindowRegistration::Outcome::Registered);
        EXPECT_TRUE(directory_->Find(title));
        EXPECT_FALSE(directory_->Find("Gullwatch"));

        // Only the outcome is checked, so no callback is needed.
        WindowRegistration second(loop_, *directory_, title, nullptr);
        EXPECT_EQ(second.outcome(), WindowRegistration::Outcome::TitleTaken);

        // Each command is awaited before the next is sent, so received.back() is always the
        // command just sent.
        for (const auto c : {WindowCommand::Show, WindowCommand::Raise, WindowCommand::Flash}) {
            ASSERT_TRUE(directory_->Send(title, {c}));
            ASSERT_TRUE(RunUntil(loop_, [&] { return !received.empty(); }));
            EXPECT_EQ(received.back(), c);
            received.clear();
        }
    }
    // Given up: gone, and free for the next program.
    EXPECT_FALSE(directory_->Find(title));
    EXPECT_FALSE(std::filesystem::exists(SocketPath(title)));
    WindowRegistration again(loop_, *directory_, title, nullptr);
    EXPECT_EQ(again.outcome(), WindowRegistration::Outcome::Registered);
}

TEST_F(WindowDirectoryTest, ALoserOfTheTitleLeavesTheHolderAlone) {
    const std::string title = "Tarnbrook Pro - NT Service";
    WindowRegistration holder(loop_, *directory_, title, nullptr);
    ASSERT_EQ(holder.outcome(), WindowRegistration::Outcome::Registered);
    { WindowRegistration loser(loop_, *directory_, title, nullptr); }
    EXPECT_TRUE(directory_->Find(title));
}

TEST_F(WindowDirectoryTest, TheSocketOfACrashedProgramIsReplaced) {
    const std::string title = "Tarnbrook Pro";
    {
        // Bound and closed without unlinking, as a program that crashed leaves it.
        UniqueFd dead(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, SocketPath(title).c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(dead.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(dead.Get(), 1), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(SocketPath(title)));
    // A file with no listener is not a holder, and Send reports ECONNREFUSED instead of ENOENT.
    EXPECT_FALSE(directory_->Find(title));
    EXPECT_EQ(directory_->Send(title, {WindowCommand::Show}),
              (SystemError{ECONNREFUSED, "connect"}));

    bool shown = false;
    // The stale file must be replaced; reporting TitleTaken here would fail the test.
    WindowRegistration fresh(loop_, *directory_, title, [&](WindowCommand) { shown = true; });
    ASSERT_EQ(fresh.outcome(), WindowRegistration::Outcome::Registered);
    ASSERT_TRUE(directory_->Send(title, {WindowCommand::Show}));
    EXPECT_TRUE(RunUntil(loop_, [&] { return shown; }));
}

TEST_F(WindowDirectoryTest, CallersLinesAreTakenInOrderAndJunkIsDropped) {
    const std::string title = "Gullwatch for Tarnbrook Pro";
    std::vector<WindowCommand> received;
    WindowRegistration holder(loop_, *directory_, title,
                              [&](WindowCommand c) { received.push_back(c); });
    ASSERT_EQ(holder.outcome(), WindowRegistration::Outcome::Registered);
    // Five extra turns give the holder time to act on input even when no command is expected, so
    // stray commands still show up.
    const auto settle = [&] {
        for (int i = 0; i < 5; ++i) loop_.RunOnce(10);
    };
    // Each call opens a new connection, which closes when `caller` leaves the lambda; that close
    // ends the caller's input.
    const auto all = [&](std::string_view bytes) {
        UniqueFd caller = ConnectRaw(SocketPath(title));
        ASSERT_TRUE(caller.Valid());
        ASSERT_EQ(::write(caller.Get(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    };
    using C = WindowCommand;
    struct Case {
        std::string bytes;
        std::vector<WindowCommand> commands;
    };
    // Lines end at '\n'. A wrong word, wrong case or empty line is skipped while the good lines
    // around it still count. "show\r\n" gives nothing because the '\r' stays part of the word. A
    // 100-byte line voids the whole connection, including the "show" before it.
    const std::vector<Case> cases = {
        {"show\nraise\nflash\n", {C::Show, C::Raise, C::Flash}},
        {"flash\nSHOW\njump\n\nshow\n", {C::Flash, C::Show}},
        // The last line may end with the connection.
        {"raise", {C::Raise}},
        {"show\r\n", {}},
        // Too much from one caller: nothing of it counts.
        {"show\n" + std::string(100, 'x') + "\n", {}},
    };
    for (const auto& c : cases) {
        received.clear();
        all(c.bytes);
        // The result is ignored, since a case that expects nothing returns at once; settle() then
        // catches any extra command.
        RunUntil(loop_, [&] { return received.size() >= c.commands.size(); });
        settle();
        EXPECT_EQ(received, c.commands) << c.bytes;
    }

    // A line that comes in two pieces.
    received.clear();
    // This connection stays open, so only '\n' can complete a line. "sh" gives nothing, "ow\n"
    // completes show, and "fl" waits for "ash\n".
    UniqueFd split = ConnectRaw(SocketPath(title));
    ASSERT_EQ(::write(split.Get(), "sh", 2), 2);
    settle();
    EXPECT_TRUE(received.empty());
    ASSERT_EQ(::write(split.Get(), "ow\nfl", 5), 5);
    ASSERT_TRUE(RunUntil(loop_, [&] { return !received.empty(); }));
    ASSERT_EQ(::write(split.Get(), "ash\n", 4), 4);
    ASSERT_TRUE(RunUntil(loop_, [&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<WindowCommand>{C::Show, C::Flash}));
}

TEST(WindowDirectoryFailureTest, OpeningAndRegisteringTellWhy) {
    TempFolder temp;
    const std::string file = temp.Write("file", "x");
    // OpenIn fails with ENOTDIR from "mkdir", which shows it makes a folder beneath the given
    // path.
    const auto notAFolder = WindowDirectory::OpenIn(file);
    ASSERT_FALSE(notAFolder);
    EXPECT_EQ(notAFolder.Error(), (SystemError{ENOTDIR, "mkdir"}));

    // A directory whose folder went away after it was opened.
    const WindowDirectory gone(temp.PathOf("gone/windows/"));
    EventLoop loop;
    WindowRegistration registration(loop, gone, "Tarnbrook Pro", nullptr);
    EXPECT_EQ(registration.outcome(), WindowRegistration::Outcome::Failed);
    EXPECT_EQ(registration.failure(), (SystemError{ENOENT, "open"}));
    EXPECT_FALSE(gone.Find("Tarnbrook Pro"));
}

// sun_path holds 108 bytes on Linux. The folder is made longer than that, and the title adds 150
// more, so the full socket path cannot fit in a sockaddr_un; registering, finding and sending must
// still work.
TEST(WindowDirectoryLongPathTest, WorksBeyondTheSocketPathLimit) {
    TempFolder temp;
    const std::string deep = temp.MakeFolder(std::string(60, 'd') + "/" + std::string(60, 'e'));
    auto directory = WindowDirectory::OpenIn(deep);
    ASSERT_TRUE(directory);
    ASSERT_GT(directory->Folder().size(), 108u);

    EventLoop loop;
    bool flashed = false;
    const std::string title(150, 'T');
    WindowRegistration holder(loop, *directory, title,
                              [&](WindowCommand c) { flashed = c == WindowCommand::Flash; });
    ASSERT_EQ(holder.outcome(), WindowRegistration::Outcome::Registered);
    EXPECT_TRUE(directory->Find(title));
    ASSERT_TRUE(directory->Send(title, {WindowCommand::Flash}));
    EXPECT_TRUE(RunUntil(loop, [&] { return flashed; }));
}

}  // namespace
}  // namespace tarnbrook
