/*
 * Tests the plug-in manager table: parsing each plug-in folder's setting.ini into a row of raw
 * strings, choosing which rows are listed with a check mark, and writing the choices back.
 * ReadManagerTable produces the rows, and ManagerListEntries picks the listed ones and keeps each
 * row's index. WriteManagerChoices takes both the table and the entries, so the entries must come
 * from that same table. It rewrites plugin.cfg and every row's setting.ini and returns how many
 * files could not be written. All lines end with CRLF.
 */
#include "plugins/manager_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/atomic_file.h"
#include "tests/support/result_printing.h"
#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

using testing::TempFolder;

TEST(ManagerTableTest, RowKeepsEveryValueAsWrittenWhateverTheEnableText) {
    // Keys match regardless of case and a later line replaces an earlier one. Values keep their
    // spaces exactly, and a key with no field, such as Other, is ignored.
    const auto row =
        ParseManagedPlugin("Guest",
                           "ENABLE=yes\r\nStartFile=guest\r\nstartfile=book\r\nReturnFile=a.tbk\r\n"
                           "RunOnce=true \r\nDisplayName= Guest book\r\nUser=ann\r\nOther=x\r\n");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->FolderName, "Guest");
    EXPECT_EQ(row->Enable, "yes");      // not a Boolean, still a row
    EXPECT_EQ(row->StartFile, "book");  // the later line wins
    EXPECT_EQ(row->ReturnFile, "a.tbk");
    EXPECT_EQ(row->RunOnce, "true ");
    EXPECT_EQ(row->DisplayName, " Guest book");
    EXPECT_EQ(row->User, "ann");
    // Empty content is the only input that gives no row; "\r\n" alone still does.
    EXPECT_FALSE(ParseManagedPlugin("Empty", ""));
    // A file with no recognised line still is a row: only 0 bytes is none.
    EXPECT_TRUE(ParseManagedPlugin("Odd", "\r\n"));
}

TEST(ManagerTableTest, ListShowsNamedRowsWithTheirCheckMarks) {
    std::vector<ManagedPlugin> table(6);
    // Rows 1 and 2 have an empty and an all-space name and are left out of the list. Only "True"
    // and "1" give a check mark, so "False" and "yes" are unchecked.
    const char* names[] = {"Message", "", "   ", "Off", "Odd", "One"};
    const char* enables[] = {"True", "True", "True", "False", "yes", "1"};
    for (int i = 0; i < 6; ++i) {
        table[i].DisplayName = names[i];
        table[i].Enable = enables[i];
    }
    const auto entries = ManagerListEntries(table);
    ASSERT_EQ(entries.size(), 4u);
    const std::size_t rows[] = {0, 3, 4, 5};
    const bool checks[] = {true, false, false, true};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].row, rows[i]);
        EXPECT_EQ(entries[i].displayName, table[rows[i]].DisplayName);
        EXPECT_EQ(entries[i].checked, checks[i]) << entries[i].displayName;
    }
}

TEST(ManagerTableTest, SettingsAreWrittenAsFiveLinesWithoutTheUserLine) {
    // Fields run FolderName, StartFile, ReturnFile, RunOnce, DisplayName, User, Enable, as the
    // formatted output shows.
    ManagedPlugin row{"Message", "message", "include.tbk", "False", "Message", "ann", "1"};
    EXPECT_EQ(FormatManagedSettings(row, true),
              "Enable=True\r\nStartFile=message\r\nReturnFile=include.tbk\r\nRunOnce=False\r\n"
              "DisplayName=Message\r\n");
    // A bool replaces Enable with True or False; nullopt writes the row's own text.
    // "Enable=False\r\n" is 14 bytes long.
    EXPECT_EQ(FormatManagedSettings(row, false).substr(0, 14), "Enable=False\r\n");
    // A row without a list entry keeps its own text, even one that is not a Boolean.
    row.Enable = "yes";
    EXPECT_EQ(FormatManagedSettings(row, std::nullopt).substr(0, 12), "Enable=yes\r\n");
    EXPECT_EQ(FormatPluginCfg(false), "EnablePlugin=False\r\n");
    EXPECT_EQ(FormatPluginCfg(true), "EnablePlugin=True\r\n");
}

TEST(ManagerTableTest, TableHoldsFoldersWithANonEmptySettingsFile) {
    TempFolder home;
    home.Write("Plugins/On/setting.ini", "Enable=True\r\nDisplayName=On\r\n");
    home.Write("Plugins/Off/setting.ini", "Enable=False\r\nDisplayName=Off\r\n");
    // The empty file, the folder with no settings file and the loose file at the top level all
    // give no row.
    home.Write("Plugins/Empty/setting.ini", "");
    home.MakeFolder("Plugins/Bare");
    home.Write("Plugins/loose.ini", "Enable=True\r\n");
    auto table = ReadManagerTable(home.PathOf("Plugins"));
    std::vector<std::string> names;
    for (const auto& row : table) names.push_back(row.FolderName);
    // The table's order is not fixed, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Off", "On"}));
    EXPECT_TRUE(ReadManagerTable(home.PathOf("Missing")).empty());
}

TEST(ManagerTableTest, ChoicesReplaceEveryFileAndKeepUnlistedRowsAsTheyWere) {
    TempFolder home;
    home.Write("Plugins/Shown/setting.ini",
               "Enable=False\r\nStartFile=s\r\nDisplayName=Shown\r\nUser=ann\r\n");
    // DisplayName " " keeps Hidden out of the list. Its Enable value "1" is written back
    // unchanged, but under the key spelled "Enable".
    home.Write("Plugins/Hidden/setting.ini", "enable=1\r\nStartFile=h\r\nDisplayName= \r\n");
    const auto table = ReadManagerTable(home.PathOf("Plugins"));
    auto entries = ManagerListEntries(table);
    ASSERT_EQ(entries.size(), 1u);
    entries[0].checked = true;
    // The fourth argument goes to plugin.cfg. A result of 0 means every file was written; keys
    // missing from a file are written with empty values, and User is dropped.
    EXPECT_EQ(WriteManagerChoices(home.Path(), home.PathOf("Plugins"), false, table, entries), 0);

    EXPECT_EQ(ReadFile(home.PathOf("plugin.cfg")), "EnablePlugin=False\r\n");
    EXPECT_EQ(ReadFile(home.PathOf("Plugins/Shown/setting.ini")),
              "Enable=True\r\nStartFile=s\r\nReturnFile=\r\nRunOnce=\r\nDisplayName=Shown\r\n");
    EXPECT_EQ(ReadFile(home.PathOf("Plugins/Hidden/setting.ini")),
              "Enable=1\r\nStartFile=h\r\nReturnFile=\r\nRunOnce=\r\nDisplayName= \r\n");
}

TEST(ManagerTableTest, AFileThatCannotBeWrittenIsCountedAndTheOthersAreStillWritten) {
    TempFolder home;
    home.Write("Plugins/Kept/setting.ini", "Enable=False\r\nDisplayName=Kept\r\n");
    home.Write("Plugins/Gone/setting.ini", "Enable=True\r\nDisplayName=Gone\r\n");
    const auto table = ReadManagerTable(home.PathOf("Plugins"));
    // The folder goes away while the window is open.
    std::filesystem::remove_all(home.PathOf("Plugins/Gone"));
    // Gone's folder was removed after reading and is not made again; its file counts as 1 failure
    // while Kept is still written.
    EXPECT_EQ(WriteManagerChoices(home.Path(), home.PathOf("Plugins"), true, table,
                                  ManagerListEntries(table)),
              1);
    EXPECT_FALSE(std::filesystem::exists(home.PathOf("Plugins/Gone")));
    EXPECT_EQ(ReadFile(home.PathOf("Plugins/Kept/setting.ini")),
              "Enable=False\r\nStartFile=\r\nReturnFile=\r\nRunOnce=\r\nDisplayName=Kept\r\n");
}

}  // namespace
}  // namespace tarnbrook
