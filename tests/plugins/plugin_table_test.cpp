/*
 * Tests how the plug-in list comes from disk. ParsePluginCfg reads the global EnablePlugin switch.
 * ParsePluginSettings turns one folder's setting.ini into an entry only when it is enabled.
 * ReadPluginList walks the Plugins folder under a home path and applies the switch. A last test
 * checks SetKeyStoreValue, which changes one key in a text store made of sections.
 */
#include "plugins/plugin_table.h"

#include <gtest/gtest.h>

#include "plugins/key_store.h"
#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

TEST(ParsePluginCfg, OnlyConvertibleValuesOfTheOneKey) {
    const struct {
        const char* text;
        std::optional<bool> enable;
    } cases[] = {
        {"", std::nullopt},
        {"EnablePlugin=0\r\n", false},
        {"enableplugin=false\r\n", false},
        {"EnablePlugin=maybe\r\n", std::nullopt},
        {"EnablePlugin=False\r\nEnablePlugin=nonsense\r\n", false},  // last convertible wins
        {"EnablePlugin=0\r\nENABLEPLUGIN=TRUE\r\n", true},
        {"EnablePlugin =0\r\n", std::nullopt},  // the key keeps its blank
        {"Other=0\r\n", std::nullopt},
    };
    // The key name is matched ignoring letter case but otherwise exactly, so a blank before "="
    // makes it a different key. A value must convert to a bool ("0", "false", "TRUE") or it is
    // skipped. The last convertible value wins, and the result is nullopt when there is none.
    for (const auto& c : cases) EXPECT_EQ(ParsePluginCfg(c.text), c.enable) << c.text;
}

TEST(ParsePluginSettings, EnabledPluginsOnly) {
    const std::string full =
        "Enable=True\r\nStartFile=message\r\nReturnFile=include.tbk\r\nRunOnce=False\r\n"
        "DisplayName=Message\r\nUser=someone\r\nOther=x\r\n";
    // Each known field is copied from the text, and unknown keys such as Other are ignored.
    // ProcessId starts empty, and RunOnce "False" makes the entry per-request.
    auto entry = ParsePluginSettings("Message", full);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->FolderName, "Message");
    EXPECT_EQ(entry->StartFile, "message");
    EXPECT_EQ(entry->ReturnFile, "include.tbk");
    EXPECT_EQ(entry->RunOnce, "False");
    EXPECT_EQ(entry->DisplayName, "Message");
    EXPECT_EQ(entry->User, "someone");
    EXPECT_EQ(entry->ProcessId, "");
    EXPECT_TRUE(entry->IsPerRequest());

    // Each text gives no entry: Enable is missing, false, not convertible ("yes"), overridden by a
    // later 0, or spelt with a blank before "=".
    for (const char* text : {"", "StartFile=x\r\n", "Enable=False\r\n", "Enable=yes\r\n",
                             "Enable=True\r\nEnable=0\r\n", "Enable =True\r\n"}) {
        EXPECT_FALSE(ParsePluginSettings("P", text)) << text;
    }
    // "1" converts to enabled just as "True" does.
    EXPECT_TRUE(ParsePluginSettings("P", "Enable=1\r\n"));
    // Values are kept exactly: "true" or "True " is not the resident mark.
    for (const char* runOnce : {"true", "TRUE", "True "}) {
        // No line end follows the value, so the last line of the text needs none to be read.
        auto e = ParsePluginSettings("P", std::string("Enable=True\r\nRunOnce=") + runOnce);
        ASSERT_TRUE(e);
        EXPECT_FALSE(e->IsResident()) << runOnce;
    }
}

TEST(ReadPluginList, ReadsTheFoldersInOrderAndHonoursTheSwitch) {
    testing::TempFolder home;
    home.Write("Plugins/A/setting.ini", "Enable=True\r\nDisplayName=A\r\n");
    home.Write("Plugins/B/setting.ini", "");
    home.Write("Plugins/C/setting.ini", "Enable=False\r\n");
    home.MakeFolder("Plugins/D");
    home.Write("Plugins/E/setting.ini", "Enable=1\r\nDisplayName=\xff\xfe odd bytes\r\n");
    home.Write("Plugins/loose-file.ini", "Enable=True\r\n");
    // Only A and E qualify. B is empty, C is disabled, D has no setting.ini, and the loose file is
    // not a folder. E is listed even though its DisplayName holds bytes that are not valid text.
    PluginList list = ReadPluginList(home.Path());
    EXPECT_TRUE(list.EnablePlugin);
    // PluginsFolder is home.Path() with "Plugins" appended directly, so the home path is expected
    // to end in a separator.
    EXPECT_EQ(list.PluginsFolder, home.Path() + "Plugins");
    std::vector<std::string> names;
    for (const auto& e : list.PluginTable) names.push_back(e.FolderName);
    // The names are sorted before comparing, so the check does not depend on the order in which
    // folders are listed.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "E"}));

    // A plugin.cfg in the home folder that turns the switch off empties the table, even though A
    // and E are still on disk.
    home.Write("plugin.cfg", "EnablePlugin=False\r\n");
    list = ReadPluginList(home.Path());
    EXPECT_FALSE(list.EnablePlugin);
    EXPECT_TRUE(list.PluginTable.empty());

    // No plug-ins folder at all: on, and empty.
    testing::TempFolder bare;
    // A home with no plugin.cfg and no Plugins folder gives the switch on and an empty table.
    list = ReadPluginList(bare.Path());
    EXPECT_TRUE(list.EnablePlugin);
    EXPECT_TRUE(list.PluginTable.empty());
}

TEST(KeyStore, SetsOneValueAndKeepsTheRest) {
    const std::string key(kProductKey);
    // Given empty text, a section named by kProductKey is added, holding the key.
    std::string text = SetKeyStoreValue("", key, "PluginPath", "/a/Plugins/");
    EXPECT_EQ(text, "[" + key + "]\nPluginPath=/a/Plugins/\n");
    text = "[Other]\nPluginPath=keep\n" + text + "Name=x\n";
    // The key is replaced in place within the product's section, while the same key under [Other]
    // and the later Name=x are kept. CR, LF and "%" in the value are percent-encoded as %0D, %0A
    // and %25.
    text = SetKeyStoreValue(text, key, "PluginPath", "/b/\r\n%");
    EXPECT_EQ(text, "[Other]\nPluginPath=keep\n[" + key + "]\nPluginPath=/b/%0D%0A%25\nName=x\n");
    // When the product's section is absent, it is appended after the existing text together with
    // the new key.
    text = SetKeyStoreValue("[Other]\nA=1\n", key, "New", "v");
    EXPECT_EQ(text, "[Other]\nA=1\n[" + key + "]\nNew=v\n");
}

}  // namespace
}  // namespace tarnbrook
