// `tarnbrook password`: the line read, the change made, and fileshare.ini
// holding only the hash.
#include "shell/password_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "server/password/access_guard.h"
#include "shell/main_window_state.h"
#include "tests/shell/fake_desktop.h"
#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

// Reads the file in binary mode, so CRLF line ends and every other byte stay as written.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only the first line counts and only its end, "\n" or "\r\n", is cut: inner and outer spaces and
// a lone "\r" inside the line stay, and both "\n" and "" give the empty password.
TEST(PasswordCommandTest, PasswordIsTheLineWithoutItsEnd) {
    const struct {
        const char* line;
        const char* password;
    } cases[] = {
        {"secret\n", "secret"},
        {"secret\r\n", "secret"},
        {"secret", "secret"},
        {" two words \n", " two words "},
        {"\n", ""},
        {"", ""},
        {"first\nsecond\n", "first"},
        {"a\rb\n", "a\rb"},
    };
    // Printing the line on failure names the case that failed.
    for (const auto& c : cases) EXPECT_EQ(PasswordFromLine(c.line), c.password) << c.line;
}

// Only --home is accepted, so a password cannot be passed as an argument: a bare "secret" is an
// unknown option. With no arguments, home stays unset.
TEST(PasswordCommandTest, ArgumentsTakeOnlyHome) {
    std::string error;
    EXPECT_EQ(ParsePasswordArguments({}, &error)->home, std::nullopt);
    EXPECT_EQ(ParsePasswordArguments({"--home", "/srv/t"}, &error)->home, "/srv/t");
    EXPECT_FALSE(ParsePasswordArguments({"--home"}, &error));
    EXPECT_EQ(error, "missing value after --home");
    EXPECT_FALSE(ParsePasswordArguments({"secret"}, &error));
    EXPECT_EQ(error, "unknown option secret");
}

TEST(PasswordCommandTest, SetRemoveAndNothingToRemove) {
    ServerSettings settings;
    // With no hash stored, an empty password is NothingToRemove rather than Removed.
    EXPECT_EQ(ChangeSharePassword(settings, ""), PasswordChange::NothingToRemove);
    EXPECT_EQ(ChangeSharePassword(settings, "open sesame"), PasswordChange::Set);
    // PasswordHash holds a value that VerifySharePassword checks against the plain text.
    EXPECT_TRUE(VerifySharePassword(settings.PasswordHash, "open sesame"));
    // Once a hash exists, the empty password removes it and leaves PasswordHash empty.
    EXPECT_EQ(ChangeSharePassword(settings, ""), PasswordChange::Removed);
    EXPECT_EQ(settings.PasswordHash, "");
    // Each outcome says something of its own, in one line.
    const PasswordChange all[] = {PasswordChange::Set, PasswordChange::Removed,
                                  PasswordChange::NothingToRemove, PasswordChange::Failed};
    // With four outcomes this makes 12 ordered comparisons, so every pair of lines differs, and
    // each line is checked for having no newline.
    for (PasswordChange a : all) {
        EXPECT_EQ(PasswordChangeLine(a).find('\n'), std::string::npos);
        for (PasswordChange b : all) {
            if (a != b) {
                EXPECT_NE(PasswordChangeLine(a), PasswordChangeLine(b));
            }
        }
    }
}

TEST(PasswordCommandTest, SettingsFileKeepsTheHashAndTheOtherSettings) {
    testing::TempFolder home;
    // The file starts with CRLF-ended settings that the password change must keep.
    home.Write("fileshare.ini", "PortNum=9191\r\nRootPath=/srv/share/\r\n");
    EXPECT_EQ(StoreSharePassword(home.Path(), "http://site", "hunter2 hunter2"),
              PasswordChange::Set);
    const std::string stored = ReadText(home.PathOf("fileshare.ini"));
    // The plain text, here "hunter2", never appears in the file, only its hash.
    EXPECT_EQ(stored.find("hunter2"), std::string::npos);
    const ServerSettings loaded = LoadServerSettings(home.Path(), "http://site");
    EXPECT_EQ(loaded.Port, "9191");
    EXPECT_EQ(loaded.SharedRoot, "/srv/share/");
    EXPECT_TRUE(VerifySharePassword(loaded.PasswordHash, "hunter2 hunter2"));

    // Removing drops the Password= key entirely instead of leaving it empty, while Port survives.
    EXPECT_EQ(StoreSharePassword(home.Path(), "http://site", ""), PasswordChange::Removed);
    EXPECT_EQ(ReadText(home.PathOf("fileshare.ini")).find("Password="), std::string::npos);
    EXPECT_EQ(LoadServerSettings(home.Path(), "http://site").Port, "9191");
}

// A home folder that does not exist yields Failed.
TEST(PasswordCommandTest, UnwritableFolderFailsAndSaysSo) {
    EXPECT_EQ(StoreSharePassword("/nonexistent/folder/", "http://site", "pw"),
              PasswordChange::Failed);
}

TEST(PasswordCommandTest, WindowSetsThePasswordForTheFileAndTheRunningService) {
    testing::TempFolder home;
    testing::TempFolder share;
    EventLoop loop;
    testing::FakeDesktop desktop;
    ServerOptions options;
    options.programFolder = home.Path();
    options.siteAddress = "http://site";
    MainWindowState state(loop, desktop, options, [] { return LocalAddresses{}; });
    EXPECT_FALSE(state.HasPassword());
    // A fresh window has no password, so clearing it is NothingToRemove.
    EXPECT_EQ(state.SetSharePassword(""), PasswordChange::NothingToRemove);

    EXPECT_EQ(state.SetSharePassword("window pw"), PasswordChange::Set);
    EXPECT_TRUE(state.HasPassword());
    // The running server's settings get the new hash at once, and the check below shows
    // fileshare.ini does too, before any Exit.
    EXPECT_TRUE(VerifySharePassword(state.Server().Settings().PasswordHash, "window pw"));
    const std::string stored = ReadText(home.PathOf("fileshare.ini"));
    // As with the command, the file holds the hash, not "window pw".
    EXPECT_EQ(stored.find("window pw"), std::string::npos);
    EXPECT_TRUE(VerifySharePassword(LoadServerSettings(home.Path(), "http://site").PasswordHash,
                                    "window pw"));

    // The exit sequence writes the file again and keeps the hash.
    state.Exit();
    EXPECT_TRUE(VerifySharePassword(LoadServerSettings(home.Path(), "http://site").PasswordHash,
                                    "window pw"));
}

}  // namespace
}  // namespace tarnbrook
