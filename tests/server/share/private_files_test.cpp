/*
 * Checks the rules that keep the server's own files from being served. IsPrivateLocalPath judges
 * one path against the private areas, RemoveUnservedEntries drops such entries from a folder
 * listing, and RemoveStaleProgramTemporaries deletes leftover temporaries of the program's files.
 * Every test starts from the fixture's tree in a fresh temporary folder, with the program folder
 * and its Plugins folder as the two private areas. The same private files are also reached through
 * symbolic and hard links from the share, so a path is judged by what it leads to and not by how
 * it is spelled.
 */
#include "server/share/private_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

// Resolves every link and dot in the path with realpath, which allocates its result; the
// unique_ptr hands that buffer back to std::free. A path that does not exist gives an empty string
// instead of a null pointer.
std::string Real(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? real.get() : "";
}

// A program folder with a settings file, temporaries, a plug-in with its
// program, answer, Gullwatch and its Data/ folder, and a share beside it.
class PrivateFilesTest : public ::testing::Test {
  protected:
    // Names with a six-character suffix after a program file stand for half-written temporaries,
    // while the share holds names that only look like program files and so must stay public.
    void SetUp() override {
        temp_.Write("home/fileshare.ini", "PortNum=80");
        temp_.Write("home/fileshare.ini.Ab12Cd", "PortNum=8");
        temp_.Write("home/readme.txt", "public");
        temp_.Write("home/Plugins/Message/message", "program");
        temp_.Write("home/Plugins/Message/gullwatch", "monitor");
        temp_.Write("home/Plugins/Message/about.html", "about");
        temp_.Write("home/Plugins/Message/include.tbk.x9Y8z7", "answer");
        temp_.Write("home/Plugins/Message/Data/20240101.log", "log");
        temp_.Write("share/notes.txt", "notes");
        temp_.Write("share/fileshare.ini", "the owner's own file of that name");
        temp_.Write("share/report.2024ab", "ends like a temporary, elsewhere");
        // The plug-in program and monitor get mode 0755, as executables in a plug-in folder would
        // have.
        for (const char* program : {"message", "gullwatch"}) {
            ::chmod(temp_.PathOf(std::string("home/Plugins/Message/") + program).c_str(), 0755);
        }
        // The areas are stored as realpath gives them, in the same resolved form as the linked
        // paths that the cases below expect to be caught.
        areas_ = {Real(temp_.PathOf("home")), Real(temp_.PathOf("home/Plugins"))};
    }
    testing::TempFolder temp_;
    PrivateAreas areas_;
};

TEST_F(PrivateFilesTest, ProgramFilesArePrivateByAnyWay) {
    // The hard link has no path into the program folder at all, so it can only be caught by the
    // file it names; the folder link reaches the whole plug-in folder under another name.
    ASSERT_EQ(::symlink(temp_.PathOf("home/fileshare.ini").c_str(),
                        temp_.PathOf("share/settings-link").c_str()),
              0);
    ASSERT_EQ(::link(temp_.PathOf("home/fileshare.ini").c_str(),
                     temp_.PathOf("share/settings-hard").c_str()),
              0);
    ASSERT_EQ(::symlink(temp_.PathOf("home/Plugins/Message").c_str(),
                        temp_.PathOf("share/way-round").c_str()),
              0);
    // "Data" and "Data/" both count, so a trailing slash does not change the verdict, and a path
    // that does not exist is never private.
    const struct {
        const char* rel;
        bool isPrivate;
    } cases[] = {
        {"home/fileshare.ini", true},
        {"home/fileshare.ini.Ab12Cd", true},
        {"home/readme.txt", false},
        {"home/Plugins/Message/message", true},
        {"home/Plugins/Message/gullwatch", true},
        {"home/Plugins/Message/about.html", false},
        {"home/Plugins/Message/include.tbk.x9Y8z7", true},
        {"home/Plugins/Message/Data", true},
        {"home/Plugins/Message/Data/", true},
        {"home/Plugins/Message/Data/20240101.log", true},
        {"share/settings-link", true},
        {"share/settings-hard", true},
        {"share/way-round/gullwatch", true},
        {"share/way-round/Data/20240101.log", true},
        {"share/way-round/about.html", false},
        {"share/notes.txt", false},
        {"share/fileshare.ini", false},
        {"share/report.2024ab", false},
        {"share/missing", false},
    };
    // The relative path goes into each failure message, so a failing case can be told from the
    // others in the loop.
    for (const auto& c : cases) {
        EXPECT_EQ(IsPrivateLocalPath(temp_.PathOf(c.rel), areas_), c.isPrivate) << c.rel;
    }
    // With no private areas nothing is private, not even the settings file.
    EXPECT_FALSE(IsPrivateLocalPath(temp_.PathOf("home/fileshare.ini"), PrivateAreas{}));
}

TEST_F(PrivateFilesTest, ListingsLeaveOutWhatMayNotBeFetched) {
    // The names are sorted, so the checks below do not depend on the order in which entries are
    // kept.
    const auto names = [](const std::vector<ListingEntry>& entries) {
        std::vector<std::string> out;
        for (const ListingEntry& e : entries) out.push_back(e.name);
        std::sort(out.begin(), out.end());
        return out;
    };
    // The first braces hold the folders of the listing and the second its files.
    FolderListing home{{{"Plugins"}},
                       {{"fileshare.ini"}, {"fileshare.ini.Ab12Cd"}, {"readme.txt"}}};
    // Only Message is in the plug-in table, with "message" as its start file and "include.tbk" as
    // its answer; the folder Off written below is named by no entry.
    PluginList plugins;
    plugins.PluginsFolder = temp_.PathOf("home/Plugins");
    PluginEntry message;
    message.FolderName = "Message";
    message.StartFile = "message";
    message.ReturnFile = "include.tbk";
    plugins.PluginTable.push_back(message);
    // These files are added on top of the fixture's tree: a plug-in settings file, the answer
    // without a suffix, a log whose extension is in capitals, a file lying directly in the Plugins
    // area, and a page in the unlisted folder.
    temp_.Write("home/Plugins/Message/setting.ini", "Enable=True");
    temp_.Write("home/Plugins/Message/include.tbk", "answer");
    temp_.Write("home/Plugins/Message/notes.LOG", "log");
    temp_.Write("home/Plugins/readme.txt", "directly in the area");
    temp_.Write("home/Plugins/Off/page.html", "a folder that holds no enabled plug-in");
    // The listing is taken by value and the pruned copy returned; Plain is the default and
    // MayBeLinks is used for the share with a link at the end.
    const auto filtered = [&](FolderListing listing, const char* folder,
                              FolderEntries entries = FolderEntries::Plain) {
        RemoveUnservedEntries(listing, temp_.PathOf(folder), areas_, plugins, entries);
        return listing;
    };
    // In the program folder the settings file and its temporary go, while readme.txt and the
    // Plugins folder stay.
    home = filtered(home, "home/");
    EXPECT_EQ(names(home.folders), std::vector<std::string>{"Plugins"});
    EXPECT_EQ(names(home.files), std::vector<std::string>{"readme.txt"});

    // The plug-ins' settings, answers and logs are listed nowhere, as they
    // are served nowhere (the extension in any letter case).
    FolderListing plugin = filtered({{{"Data"}},
                                     {{"about.html"},
                                      {"gullwatch"},
                                      {"include.tbk"},
                                      {"include.tbk.x9Y8z7"},
                                      {"message"},
                                      {"notes.LOG"},
                                      {"setting.ini"}}},
                                    "home/Plugins/Message");
    // The plug-in's Data folder is dropped from the listing along with its files.
    EXPECT_TRUE(plugin.folders.empty());
    EXPECT_EQ(names(plugin.files), std::vector<std::string>{"about.html"});
    // A file directly in the Plugins area and a file in a folder that no table entry names are
    // both left out.
    EXPECT_TRUE(filtered({{}, {{"readme.txt"}}}, "home/Plugins").files.empty());
    EXPECT_TRUE(filtered({{}, {{"page.html"}}}, "home/Plugins/Off").files.empty());

    // Elsewhere names are not looked at: the share's own "fileshare.ini" stays.
    FolderListing share =
        filtered({{}, {{"fileshare.ini"}, {"notes.txt"}, {"report.2024ab"}}}, "share/");
    // All three names stay even though two of them match or end like private files.
    EXPECT_EQ(share.files.size(), 3u);
    // A folder with links: each entry is judged where its link leads.
    ASSERT_EQ(::symlink(temp_.PathOf("home/Plugins/Message/setting.ini").c_str(),
                        temp_.PathOf("share/settings-link").c_str()),
              0);
    // With MayBeLinks each entry is judged by where it leads, so settings-link, which leads to the
    // plug-in's setting.ini, is dropped.
    share = filtered({{}, {{"notes.txt"}, {"settings-link"}}}, "share/", FolderEntries::MayBeLinks);
    EXPECT_EQ(names(share.files), std::vector<std::string>{"notes.txt"});
}

// Temporaries of the settings file, of plugin.cfg and of the plug-in's answer are deleted,
// including the fixture's own x9Y8z7 one. A suffix of another length, a folder bearing a
// temporary's name, and the whole answer all stay.
TEST_F(PrivateFilesTest, StaleTemporariesGoAtStart) {
    temp_.Write("home/plugin.cfg.QQ11ww", "half");
    temp_.Write("home/fileshare.ini.toolong1", "not ours");
    temp_.Write("home/Plugins/Message/include.tbk.Zz00aa", "half an answer");
    temp_.Write("home/Plugins/Message/include.tbk", "a whole answer");
    temp_.MakeFolder("home/fileshare.ini.Folder");
    PluginList plugins;
    plugins.PluginsFolder = temp_.PathOf("home/Plugins");
    PluginEntry message;
    message.FolderName = "Message";
    message.ReturnFile = "include.tbk";
    plugins.PluginTable.push_back(message);

    // The plug-in's answer temporaries are found through its ReturnFile, which is why the table
    // entry sets it.
    RemoveStaleProgramTemporaries(temp_.PathOf("home/"), plugins);
    // access with F_OK asks only whether the path exists, not what may be done with it.
    const auto exists = [&](const char* rel) {
        return ::access(temp_.PathOf(rel).c_str(), F_OK) == 0;
    };
    EXPECT_FALSE(exists("home/fileshare.ini.Ab12Cd"));
    EXPECT_FALSE(exists("home/plugin.cfg.QQ11ww"));
    EXPECT_FALSE(exists("home/Plugins/Message/include.tbk.Zz00aa"));
    EXPECT_FALSE(exists("home/Plugins/Message/include.tbk.x9Y8z7"));
    EXPECT_TRUE(exists("home/fileshare.ini"));
    EXPECT_TRUE(exists("home/fileshare.ini.toolong1"));
    EXPECT_TRUE(exists("home/fileshare.ini.Folder"));  // a folder is never one of ours
    EXPECT_TRUE(exists("home/Plugins/Message/include.tbk"));
}

}  // namespace
}  // namespace tarnbrook
