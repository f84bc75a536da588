// The installed plug-ins as the host sees them: the plug-in system switch,
// the plug-ins folder and the table of enabled plug-ins, read from
// plugin.cfg and each plug-in folder's setting.ini.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnbrook {

// The URL segment and folder name of the plug-ins area.
inline constexpr std::string_view kPluginsName = "Plugins";

struct PluginEntry {
    std::string FolderName;
    std::string StartFile;
    std::string ReturnFile;
    std::string RunOnce;  // "True": resident; "False": per request; else never started
    std::string DisplayName;
    std::string User;
    std::string ProcessId;  // of the resident instance the host started; "" when none

    bool IsResident() const { return RunOnce == "True"; }
    bool IsPerRequest() const { return RunOnce == "False"; }
};

struct PluginList {
    bool EnablePlugin = true;
    std::string PluginsFolder;  // program folder + "Plugins", no trailing "/"
    std::vector<PluginEntry> PluginTable;
};

// The "enableplugin" value of plugin.cfg (last convertible one), if any.
std::optional<bool> ParsePluginCfg(std::string_view text);

// The entry a setting.ini describes, or nothing when it describes no enabled
// plug-in (empty file, no "enable" line, a value that is not a Boolean, false).
std::optional<PluginEntry> ParsePluginSettings(std::string_view folderName, std::string_view text);

// Reads plugin.cfg of the program folder and the setting.ini of every
// sub-folder of its plug-ins folder, in the order the folder lists them.
// Nothing is started here.
PluginList ReadPluginList(const std::string& programFolder);

// Whether both lists describe the same plug-ins (the processes the host
// started are not compared).
bool SameInstalledPlugins(const PluginList& a, const PluginList& b);

}  // namespace tarnbrook
