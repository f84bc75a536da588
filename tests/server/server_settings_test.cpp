/*
 * Tests the server settings: defaults built from the program folder and site address, reading and
 * writing fileshare.ini text, and loading and saving that file in a folder. Most tests start from
 * DefaultServerSettings, apply text with ApplyFileshareIni and compare fields. Round trips through
 * FormatFileshareIni show that what the writer emits reads back unchanged. The file tests each get
 * their own temporary folder.
 */
#include "server/server_settings.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarnbrook {
namespace {

namespace fs = std::filesystem;

// The same site goes to DefaultServerSettings and DefaultPageFrame, so the frame fields can be
// compared directly.
constexpr std::string_view kSite = "http://site.example";
// The trailing slash matters because the default share root is this folder with "root/" appended,
// giving "/opt/tarnbrook/root/".
const std::string kFolder = "/opt/tarnbrook/";

TEST(ServerSettingsTest, DefaultsFollowTheProgramFolder) {
    const ServerSettings settings = DefaultServerSettings(kFolder, kSite);
    EXPECT_EQ(settings.Port, "8080");
    EXPECT_EQ(settings.SharedRoot, "/opt/tarnbrook/root/");
    EXPECT_EQ(settings.MaxConnections, 100);
    EXPECT_EQ(settings.MaxConnectionsPerAddress, 10);
    EXPECT_EQ(settings.DownloadPace, 6);
    EXPECT_TRUE(settings.SkipHiddenEntries);
    EXPECT_TRUE(settings.SelectFirstAddress);
    const PageFrame frame = DefaultPageFrame(kSite);
    EXPECT_EQ(settings.Frame.HeadLink, frame.HeadLink);
    EXPECT_EQ(settings.Frame.FootLink, frame.FootLink);
    EXPECT_EQ(settings.Frame.PageTheme, frame.PageTheme);
}

// Keys match in any case and the value is everything after the first "=", so "/srv/a=b/" survives
// intact. LF and CRLF line ends both work and the last line for a key wins. An empty value
// restores the default even after an earlier non-empty one, values keep their blanks and missing
// slashes, and unknown keys or lines without "=" are ignored.
TEST(ServerSettingsTest, AppliesFileshareIniLines) {
    struct Case {
        std::string text;
        std::string port;
        std::string root;
    };
    const std::string defaultRoot = kFolder + "root/";
    const std::vector<Case> cases = {
        {"", "8080", defaultRoot},
        {"PortNum=8080\r\nRootPath=/srv/share/\r\n", "8080", "/srv/share/"},
        {"portnum=81\nROOTPATH=/srv/x/\n", "81", "/srv/x/"},
        // Keys are not trimmed: a blank before the key or the "=" hides the line.
        {" PortNum=8123\r\n", "8080", defaultRoot},
        {"PortNum =8123\r\n", "8080", defaultRoot},
        {"RootPath=/srv/a=b/\r\n", "8080", "/srv/a=b/"},
        {"PortNum=1\r\nPortNum=2\r\nRootPath=/a/\r\nRootPath=/b/\r\n", "2", "/b/"},
        // Empty values fall back to the defaults; others are kept as written.
        {"PortNum=\r\nRootPath=\r\n", "8080", defaultRoot},
        {"PortNum=8123\r\nPortNum=\r\n", "8080", defaultRoot},
        {"PortNum=80\r\n", "80", defaultRoot},  // a stored port is kept as it is
        {"PortNum= 8080 \r\nRootPath=/no/slash\r\n", " 8080 ", "/no/slash"},
        {"PortNum=abc\r\nOther=1\r\nno equals sign\r\n", "abc", defaultRoot},
    };
    for (const auto& c : cases) {
        // Fresh defaults for each case keep one case's values from leaking into the next.
        ServerSettings settings = DefaultServerSettings(kFolder, kSite);
        ApplyFileshareIni(settings, c.text, kFolder);
        EXPECT_EQ(settings.Port, c.port) << "text: " << c.text;
        EXPECT_EQ(settings.SharedRoot, c.root) << "text: " << c.text;
    }
}

// For these settings the writer emits exactly two CRLF lines, port first. The root is written
// verbatim, with its "=", blank and high bytes, and the reread must give back the same strings.
TEST(ServerSettingsTest, FormatsTwoLinesThatReadBack) {
    ServerSettings settings = DefaultServerSettings(kFolder, kSite);
    settings.Port = "8080";
    settings.SharedRoot = "/srv/a=b \xC3\xA9/";
    const std::string text = FormatFileshareIni(settings);
    EXPECT_EQ(text, "PortNum=8080\r\nRootPath=/srv/a=b \xC3\xA9/\r\n");

    ServerSettings reread = DefaultServerSettings(kFolder, kSite);
    ApplyFileshareIni(reread, text, kFolder);
    EXPECT_EQ(reread.Port, settings.Port);
    EXPECT_EQ(reread.SharedRoot, settings.SharedRoot);
}

// With the default Classic style no PageStyle line is written at all. Modern style, the password
// hash and the trusted proxy all survive a round trip.
TEST(ServerSettingsTest, OptionalLinesAreWrittenOnlyWhenSetAndReadBack) {
    ServerSettings settings = DefaultServerSettings(kFolder, kSite);
    EXPECT_EQ(settings.Style, PageStyle::Classic);
    EXPECT_EQ(FormatFileshareIni(settings).find("PageStyle"), std::string::npos);

    settings.Style = PageStyle::Modern;
    settings.PasswordHash = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA";
    settings.TrustedProxy = "127.0.0.1";
    const std::string text = FormatFileshareIni(settings);
    ServerSettings reread = DefaultServerSettings(kFolder, kSite);
    ApplyFileshareIni(reread, text, kFolder);
    EXPECT_EQ(reread.Style, PageStyle::Modern);
    EXPECT_EQ(reread.PasswordHash, settings.PasswordHash);
    EXPECT_EQ(reread.TrustedProxy, "127.0.0.1");

    settings.UploadFolder = "/srv/share/inbox";
    // 5000000000 is above the 32-bit range, so reading it back shows the full value is stored and
    // parsed.
    settings.UploadLargestFile = 5000000000;
    settings.UploadKeepFree = 0;
    ServerSettings uploads = DefaultServerSettings(kFolder, kSite);
    // The default keep-free amount is 1024 * 1024 * 1024 = 1073741824 bytes. Reading back 0 below
    // shows that zero is written and kept, not treated as unset.
    EXPECT_EQ(uploads.UploadKeepFree, 1024u * 1024 * 1024);
    ApplyFileshareIni(uploads, FormatFileshareIni(settings), kFolder);
    EXPECT_EQ(uploads.UploadFolder, "/srv/share/inbox");
    EXPECT_EQ(uploads.UploadLargestFile, 5000000000u);
    EXPECT_EQ(uploads.UploadKeepFree, 0u);
    // A count that is no number keeps the default.
    ApplyFileshareIni(uploads, "UploadLargestFile=5 GB\r\nUploadKeepFree=-1\r\n", kFolder);
    // The field goes back to its default of 0 rather than keeping the 5000000000 from the previous
    // apply. Likewise "-1" restores 1 GiB instead of becoming a huge unsigned value.
    EXPECT_EQ(uploads.UploadLargestFile, 0u);
    EXPECT_EQ(uploads.UploadKeepFree, 1024u * 1024 * 1024);

    // An unknown style keeps the classic pages.
    for (const std::string_view line : {"PageStyle=fancy\r\n", "PageStyle=\r\n"}) {
        ServerSettings odd = DefaultServerSettings(kFolder, kSite);
        // Starting from Modern shows that an unknown or empty value actively resets the style to
        // Classic.
        odd.Style = PageStyle::Modern;
        ApplyFileshareIni(odd, line, kFolder);
        EXPECT_EQ(odd.Style, PageStyle::Classic) << line;
    }
    // Style names match in any case but are not trimmed, so a trailing blank gives nullopt.
    EXPECT_EQ(ParsePageStyle("MODERN"), PageStyle::Modern);
    EXPECT_EQ(ParsePageStyle("modern "), std::nullopt);
}

// The line is written as "True" only when the option is on. On reading, "true" in any case or "1"
// turns it on; any other value, an empty one or a missing line leaves it off.
TEST(ServerSettingsTest, FollowOutsideLinksIsWrittenOnlyWhenOnAndReadBack) {
    ServerSettings settings = DefaultServerSettings(kFolder, kSite);
    EXPECT_FALSE(settings.FollowOutsideLinks);
    EXPECT_EQ(FormatFileshareIni(settings).find("FollowOutsideLinks"), std::string::npos);
    settings.FollowOutsideLinks = true;
    const std::string text = FormatFileshareIni(settings);
    EXPECT_NE(text.find("FollowOutsideLinks=True\r\n"), std::string::npos) << text;

    const struct {
        std::string_view text;
        bool follow;
    } cases[] = {
        {text, true},
        {"FollowOutsideLinks=true\r\n", true},
        {"FollowOutsideLinks=1\r\n", true},
        {"FollowOutsideLinks=False\r\n", false},
        {"FollowOutsideLinks=yes please\r\n", false},  // no clear yes
        {"FollowOutsideLinks=\r\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        ServerSettings reread = DefaultServerSettings(kFolder, kSite);
        ApplyFileshareIni(reread, c.text, kFolder);
        EXPECT_EQ(reread.FollowOutsideLinks, c.follow) << c.text;
    }
}

// temp_ is declared before folder_, so the folder exists when folder_ is initialised from it.
// Names are appended to folder_ directly, so its path ends in a slash.
class ServerSettingsFileTest : public ::testing::Test {
  protected:
    testing::TempFolder temp_;
    std::string folder_ = temp_.Path();
};

// With no fileshare.ini in the folder, loading gives the defaults for that folder.
TEST_F(ServerSettingsFileTest, MissingFileGivesDefaults) {
    const ServerSettings settings = LoadServerSettings(folder_, kSite);
    EXPECT_EQ(settings.Port, "8080");
    EXPECT_EQ(settings.SharedRoot, folder_ + "root/");
}

TEST_F(ServerSettingsFileTest, LoadsWhatWasSaved) {
    // A hand-written file with a lowercase key is read first; saving then replaces it, and the
    // next load sees only the saved values.
    std::ofstream(folder_ + "fileshare.ini") << "rootpath=/old/\r\n";
    EXPECT_EQ(LoadServerSettings(folder_, kSite).SharedRoot, "/old/");

    ServerSettings settings = DefaultServerSettings(folder_, kSite);
    settings.Port = "8081";
    settings.SharedRoot = "/srv/share/";
    ASSERT_TRUE(SaveServerSettings(settings, folder_));

    const ServerSettings loaded = LoadServerSettings(folder_, kSite);
    EXPECT_EQ(loaded.Port, "8081");
    EXPECT_EQ(loaded.SharedRoot, "/srv/share/");
}

TEST_F(ServerSettingsFileTest, SaveIntoAMissingFolderFails) {
    // Saving does not create the folder, so a missing folder makes it return false.
    EXPECT_FALSE(SaveServerSettings(DefaultServerSettings(folder_, kSite), folder_ + "gone/"));
}

}  // namespace
}  // namespace tarnbrook
