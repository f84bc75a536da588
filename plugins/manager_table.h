// The plug-in manager's own table: every plug-in folder with a setting.ini,
// enabled or not, and the files its Apply writes back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnbrook {

struct ManagedPlugin {
    std::string FolderName;
    std::string StartFile;
    std::string ReturnFile;
    std::string RunOnce;
    std::string DisplayName;
    std::string User;
    std::string Enable;  // exactly as written in the file
};

// The row a setting.ini describes; nothing for an empty file.
std::optional<ManagedPlugin> ParseManagedPlugin(std::string_view folderName, std::string_view text);

// One row per sub-folder of pluginsFolder whose setting.ini has more than
// 0 bytes and can be read, in the order the folder lists them.
std::vector<ManagedPlugin> ReadManagerTable(const std::string& pluginsFolder);

// One entry of the check-box list: a row whose display name is not blank.
struct ManagerListEntry {
    std::size_t row = 0;  // index into the table
    std::string displayName;
    bool checked = false;  // from "enable"; clear when it is not a Boolean
};
std::vector<ManagerListEntry> ManagerListEntries(const std::vector<ManagedPlugin>& table);

// plugin.cfg as the manager writes it: the one switch line.
std::string FormatPluginCfg(bool enablePlugin);
// setting.ini as the manager writes it: five lines, "Enable" from the check
// mark, or the row's own text when the row has no list entry. Other lines of
// the old file (a "user" line too) are not kept.
std::string FormatManagedSettings(const ManagedPlugin& row, std::optional<bool> checked);

// Apply's writes: plugin.cfg of the program folder, then every row's
// setting.ini, each replaced atomically. A file that cannot be written is
// left as it was. Returns how many writes failed.
int WriteManagerChoices(const std::string& programFolder, const std::string& pluginsFolder,
                        bool enablePlugin, const std::vector<ManagedPlugin>& table,
                        const std::vector<ManagerListEntry>& entries);

}  // namespace tarnbrook
