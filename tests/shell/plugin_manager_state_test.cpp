// The plug-in manager's logic over a plug-ins folder on disk: the list, the
// buttons, Apply's files and the host's reload, the plug-in and installer
// starts.
#include "shell/plugin_manager_state.h"

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "tests/shell/fake_desktop.h"
#include "tests/support/result_printing.h"
#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

using testing::FakeDesktop;
using testing::TempFolder;

class PluginManagerStateTest : public ::testing::Test {
  protected:
    PluginManagerStateTest() {
        // Three plug-ins: Static has Enable=True and no StartFile; Off is disabled, has a program
        // "off" and an extra User key; Hidden has an Enable value other than True or False and no
        // DisplayName.
        home_.Write("Plugins/Static/setting.ini",
                    "Enable=True\r\nStartFile=\r\nReturnFile=index.html\r\nDisplayName=Static\r\n");
        home_.Write("Plugins/Off/setting.ini",
                    "Enable=False\r\nStartFile=off\r\nRunOnce=False\r\nDisplayName=Off\r\n"
                    "User=ann\r\n");
        home_.Write("Plugins/Hidden/setting.ini", "Enable=yes\r\nStartFile=h\r\n");
        // The host list points at the same folder, so Fill reads these files.
        host_.PluginsFolder = home_.PathOf("Plugins");
    }

    // The entry showing a display name.
    std::size_t EntryOf(const std::string& name) const {
        // Looks the entry up by name, so the tests do not rely on the list's order.
        for (std::size_t i = 0; i < state_.Entries().size(); ++i) {
            if (state_.Entries()[i].displayName == name) return i;
        }
        // ADD_FAILURE is non-fatal; returning 0 lets the test go on and report further mismatches.
        ADD_FAILURE() << name << " is not listed";
        return 0;
    }

    TempFolder home_;
    FakeDesktop desktop_;
    PluginList host_;
    int reloads_ = 0;
    // Declared last, so desktop_, home_ and reloads_ already exist when the state is built; the
    // reload callback counts how often the host is reloaded.
    PluginManagerState state_{desktop_, home_.Path(), [this] { ++reloads_; }};
};

TEST_F(PluginManagerStateTest, ListsNamedPluginsWithTheirMarksAndSelectsTheFirst) {
    host_.EnablePlugin = false;
    // host_.EnablePlugin set to false shows up as the unchecked master switch.
    state_.Fill(host_);
    EXPECT_FALSE(state_.EnableChecked());
    // Table holds all three folders but Entries only the two with a DisplayName, so Hidden is not
    // listed.
    EXPECT_EQ(state_.Table().size(), 3u);
    ASSERT_EQ(state_.Entries().size(), 2u);
    EXPECT_TRUE(state_.Entries()[EntryOf("Static")].checked);
    EXPECT_FALSE(state_.Entries()[EntryOf("Off")].checked);
    // The first entry is selected after Fill.
    EXPECT_EQ(state_.Selected(), 0u);
}

TEST_F(PluginManagerStateTest, PluginWithoutProgramDisablesConfigAndAbout) {
    state_.Fill(host_);
    // Static's empty StartFile leaves no program, so the buttons are off and both Run calls start
    // nothing.
    state_.Select(EntryOf("Static"));
    EXPECT_FALSE(state_.PluginButtonsEnabled());
    state_.RunConfig();
    state_.RunAbout();
    EXPECT_TRUE(desktop_.started.empty());

    state_.Select(EntryOf("Off"));
    EXPECT_TRUE(state_.PluginButtonsEnabled());
    state_.RunConfig();
    state_.RunAbout();
    ASSERT_EQ(desktop_.started.size(), 2u);
    // The program is StartFile resolved in the plug-in's own folder, started with /Config or
    // /About.
    const std::string program = home_.PathOf("Plugins/Off/off");
    EXPECT_EQ(desktop_.started[0].program, program);
    EXPECT_EQ(desktop_.started[0].args, std::vector<std::string>{"/Config"});
    EXPECT_EQ(desktop_.started[1].args, std::vector<std::string>{"/About"});
}

TEST_F(PluginManagerStateTest, EmptyFolderGivesAnEmptyListWhoseButtonsDoNothing) {
    // A folder that does not exist gives an empty list with no selection, and RunConfig then
    // starts nothing.
    host_.PluginsFolder = home_.PathOf("Nothing");
    state_.Fill(host_);
    EXPECT_TRUE(state_.Entries().empty());
    EXPECT_FALSE(state_.Selected());
    state_.RunConfig();
    EXPECT_TRUE(desktop_.started.empty());
}

TEST_F(PluginManagerStateTest, ApplyWritesTheChoicesReloadsTheHostAndSaysApplied) {
    state_.Fill(host_);
    state_.SetChecked(EntryOf("Off"), true);
    state_.SetChecked(EntryOf("Static"), false);
    state_.SetEnableChecked(false);
    state_.Apply();

    // plugin.cfg gets only the master switch, CRLF-ended.
    EXPECT_EQ(ReadFile(home_.PathOf("plugin.cfg")), "EnablePlugin=False\r\n");
    // Off's file is rewritten in a fixed key order, with ReturnFile added empty and the User key
    // dropped.
    EXPECT_EQ(
        ReadFile(home_.PathOf("Plugins/Off/setting.ini")),
        "Enable=True\r\nStartFile=off\r\nReturnFile=\r\nRunOnce=False\r\nDisplayName=Off\r\n");
    // "Enable=False\r\n" is 14 characters, so only the first line is compared.
    EXPECT_EQ(ReadFile(home_.PathOf("Plugins/Static/setting.ini"))->substr(0, 14),
              "Enable=False\r\n");
    // Not listed: its own text, as read.
    EXPECT_EQ(ReadFile(home_.PathOf("Plugins/Hidden/setting.ini"))->substr(0, 12),
              "Enable=yes\r\n");
    // One Apply reloads the host once and shows one information message.
    EXPECT_EQ(reloads_, 1);
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_EQ(desktop_.messages[0].icon, MessageIcon::Information);
    EXPECT_EQ(desktop_.messages[0].title, kProgramTitle);
    EXPECT_EQ(desktop_.messages[0].text, kApplied);
    // The list already shows the applied state.
    EXPECT_TRUE(state_.Entries()[EntryOf("Off")].checked);
}

TEST_F(PluginManagerStateTest, WithoutAnInstallerTellsHowToInstallAndOpensThePluginsFolder) {
    state_.InstallPlugin();
    ASSERT_EQ(desktop_.started.size(), 1u);
    // The installer is looked for as "Installer" in the home folder and started with no arguments.
    EXPECT_EQ(desktop_.started[0].program, home_.PathOf("Installer"));
    EXPECT_TRUE(desktop_.started[0].args.empty());
    // The fake desktop cannot start it, since it is not in startablePrograms, so a message
    // explains how to install by hand and names the plug-ins folder with its trailing slash.
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_EQ(desktop_.messages[0].icon, MessageIcon::Information);
    EXPECT_EQ(desktop_.messages[0].title, kInstallTitle);
    const std::string& text = desktop_.messages[0].text;
    EXPECT_TRUE(text.starts_with(kInstallerMissing)) << text;
    EXPECT_NE(text.find("copy its folder"), std::string::npos) << text;
    EXPECT_NE(text.find(home_.PathOf("Plugins") + "/"), std::string::npos) << text;
    // No dead end: the folder to copy into opens, after the message.
    EXPECT_EQ(desktop_.opened, (std::vector<std::string>{"file:" + home_.PathOf("Plugins/")}));
    // Nothing was applied, so the host is not reloaded.
    EXPECT_EQ(reloads_, 0);
}

TEST_F(PluginManagerStateTest, AnInstallerThatStartsIsLeftToDoItsWork) {
    // Listing the path in startablePrograms lets the fake start it, so no message shows, no folder
    // opens and no reload happens.
    desktop_.startablePrograms.insert(home_.PathOf("Installer"));
    state_.InstallPlugin();
    EXPECT_EQ(desktop_.started.size(), 1u);
    EXPECT_TRUE(desktop_.messages.empty());
    EXPECT_TRUE(desktop_.opened.empty());
    EXPECT_EQ(reloads_, 0);
}

}  // namespace
}  // namespace tarnbrook
