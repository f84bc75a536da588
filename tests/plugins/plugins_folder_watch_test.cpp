/*
 * Tests that PluginsFolderWatch notices plug-in folders being made, moved in, removed or having
 * their setting.ini edited, and that a PluginHost reloading from its callback then lists them.
 * Answer files, identical rewrites and loose files must cause no reload. The fixture points
 * XDG_CONFIG_HOME at a temporary folder, and changes arrive only through the EventLoop, so each
 * test drives RunOnce until a condition holds or a deadline passes. The last two tests use the
 * watch alone, to check that a burst of changes is reported once and that a missing folder is not
 * watched.
 */
#include "plugins/plugins_folder_watch.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "plugins/plugin_host.h"
#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

// An enabled per-request plug-in whose answer file is include.tbk, the file the no-reload test
// writes.
constexpr std::string_view kSettings =
    "Enable=True\r\nStartFile=run.sh\r\nReturnFile=include.tbk\r\nRunOnce=False\r\n"
    "DisplayName=Guest Book\r\n";

class PluginsFolderWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", temp_.MakeFolder("config").c_str(), 1);
        temp_.MakeFolder("home/Plugins");
    }

    // A host that reloads its list whenever the watch says so, as the server does.
    PluginHost& WatchingHost() {
        host_ = std::make_unique<PluginHost>(loop_, temp_.PathOf("home/"));
        // The list is loaded once before watching, so it reflects the starting folder. The
        // callback then counts each reload and reads the list again.
        host_->LoadPluginList(false);
        host_->WatchPluginsFolder([this] {
            ++reloads_;
            host_->LoadPluginList(false);
        });
        return *host_;
    }

    // Runs the loop until the condition holds or 5 s pass.
    bool RunUntil(const std::function<bool()>& done) {
        // Each RunOnce call is given 20, so the loop is turned in short slices until the 5 s
        // deadline.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done() && std::chrono::steady_clock::now() < deadline) loop_.RunOnce(20);
        // The condition is checked once more after the loop, so a change that lands in the last
        // slice still counts.
        return done();
    }
    // Runs the loop for a while, long enough for a settled change to arrive.
    void RunFor(std::chrono::milliseconds time) {
        const auto deadline = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < deadline) loop_.RunOnce(20);
    }

    bool Lists(const std::string& folder) const {
        for (const auto& entry : host_->Plugins().PluginTable)
            if (entry.FolderName == folder) return true;
        return false;
    }

    // Members are destroyed in reverse order: the host first, then the loop, then the temporary
    // folder it used.
    TempFolder temp_;
    EventLoop loop_;
    std::unique_ptr<PluginHost> host_;
    int reloads_ = 0;
};

TEST_F(PluginsFolderWatchTest, AFolderCopiedInIsListedWithoutARestart) {
    PluginHost& host = WatchingHost();
    ASSERT_TRUE(host.Plugins().PluginTable.empty());
    // A copy makes the folder first and writes its files afterwards.
    temp_.MakeFolder("home/Plugins/GuestBook");
    // One loop turn between making the folder and writing its files lets the watch see the empty
    // folder first. The plug-in must still be listed once its setting.ini appears.
    loop_.RunOnce(0);
    temp_.Write("home/Plugins/GuestBook/run.sh", "#!/bin/sh\n");
    temp_.Write("home/Plugins/GuestBook/setting.ini", kSettings);
    ASSERT_TRUE(RunUntil([&] { return Lists("GuestBook"); }));
    EXPECT_EQ(host.Plugins().PluginTable.front().DisplayName, "Guest Book");
}

TEST_F(PluginsFolderWatchTest, AFolderMovedInOrRemovedChangesTheList) {
    PluginHost& host = WatchingHost();
    temp_.Write("staging/Counter/setting.ini", kSettings);
    // A rename moves an already finished folder in as one change.
    std::filesystem::rename(temp_.PathOf("staging/Counter"), temp_.PathOf("home/Plugins/Counter"));
    ASSERT_TRUE(RunUntil([&] { return Lists("Counter"); }));

    std::filesystem::remove_all(temp_.PathOf("home/Plugins/Counter"));
    ASSERT_TRUE(RunUntil([&] { return host.Plugins().PluginTable.empty(); }));
}

TEST_F(PluginsFolderWatchTest, AnEditedSettingFileIsReadAgain) {
    temp_.Write("home/Plugins/GuestBook/setting.ini", kSettings);
    PluginHost& host = WatchingHost();
    ASSERT_TRUE(Lists("GuestBook"));
    // Enable=False drops the entry, so the table becomes empty without a restart.
    temp_.Write("home/Plugins/GuestBook/setting.ini", "Enable=False\r\n");
    ASSERT_TRUE(RunUntil([&] { return host.Plugins().PluginTable.empty(); }));
}

TEST_F(PluginsFolderWatchTest, AnswersAndUnchangedSettingsDoNotReload) {
    temp_.Write("home/Plugins/GuestBook/setting.ini", kSettings);
    WatchingHost();
    // A run's answer file, and the same settings written again (as Apply does
    // after it has reloaded the list itself), leave the list as it is.
    temp_.Write("home/Plugins/GuestBook/include.tbk", "answer");
    std::filesystem::remove(temp_.PathOf("home/Plugins/GuestBook/include.tbk"));
    temp_.Write("home/Plugins/GuestBook/setting.ini", kSettings);
    temp_.Write("home/Plugins/notes.txt", "a file, not a plug-in folder");
    // 800 ms is given for any change to settle and arrive; zero reloads shows that none of the
    // writes above triggered the callback.
    RunFor(800ms);
    EXPECT_EQ(reloads_, 0);
}

TEST_F(PluginsFolderWatchTest, ASeriesOfChangesIsToldOnceItIsQuiet) {
    int changes = 0;
    // The third argument, 200ms, is the quiet time the test relies on. Three folders are written
    // with a loop turn between each, and exactly one callback must follow, which the extra 400 ms
    // run confirms.
    PluginsFolderWatch watch(
        loop_, [&] { ++changes; }, 200ms);
    watch.Watch(temp_.PathOf("home/Plugins"));
    ASSERT_TRUE(watch.Watching());
    for (const char* name : {"A", "B", "C"}) {
        temp_.Write(std::string("home/Plugins/") + name + "/setting.ini", kSettings);
        loop_.RunOnce(0);
    }
    ASSERT_TRUE(RunUntil([&] { return changes > 0; }));
    RunFor(400ms);
    EXPECT_EQ(changes, 1);
}

TEST_F(PluginsFolderWatchTest, AMissingFolderIsNotWatched) {
    // A folder that does not exist leaves Watching() false.
    PluginsFolderWatch watch(loop_, [] {});
    watch.Watch(temp_.PathOf("home/NoSuchFolder"));
    EXPECT_FALSE(watch.Watching());
}

}  // namespace
}  // namespace tarnbrook
