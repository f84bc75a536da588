/*
 * Builds the host's plug-in list from the program folder. plugin.cfg decides whether plug-ins are
 * on at all. When they are, each sub-folder of the plug-ins folder whose setting.ini parses to an
 * enabled entry joins the table. The two parsers work on text only, so ReadPluginList does all
 * file access.
 */
#include "plugins/plugin_table.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "platform/atomic_file.h"
#include "platform/settings_text.h"

namespace tarnbrook {

std::optional<bool> ParsePluginCfg(std::string_view text) {
    std::optional<bool> enable;
    // Every matching line is read, so a later convertible "enableplugin" overrides an earlier one,
    // and a value that does not convert leaves the result as it was.
    for (const auto& line : ParseSettingsLines(text)) {
        if (line.key != "enableplugin") continue;
        if (auto value = ParseSettingsBoolean(line.value)) enable = value;
    }
    return enable;
}

std::optional<PluginEntry> ParsePluginSettings(std::string_view folderName, std::string_view text) {
    if (text.empty()) return std::nullopt;
    PluginEntry entry;
    entry.FolderName = std::string(folderName);
    std::string enable;
    for (auto& line : ParseSettingsLines(text)) {
        if (line.key == "enable")
            enable = std::move(line.value);
        else if (line.key == "startfile")
            entry.StartFile = std::move(line.value);
        else if (line.key == "returnfile")
            entry.ReturnFile = std::move(line.value);
        else if (line.key == "runonce")
            entry.RunOnce = std::move(line.value);
        else if (line.key == "displayname")
            entry.DisplayName = std::move(line.value);
        else if (line.key == "user")
            entry.User = std::move(line.value);
    }
    // Anything but a true conversion drops the entry, including a file with no "enable" line; keys
    // other than the six above are ignored.
    if (ParseSettingsBoolean(enable) != true) return std::nullopt;
    return entry;
}

PluginList ReadPluginList(const std::string& programFolder) {
    PluginList list;
    // The program folder is joined without a separator, here and for plugin.cfg, so it must end in
    // one: "/opt/app/" gives "/opt/app/Plugins".
    list.PluginsFolder = programFolder + std::string(kPluginsName);
    if (auto cfg = ReadFile(programFolder + "plugin.cfg")) {
        if (auto enable = ParsePluginCfg(*cfg)) list.EnablePlugin = *enable;
    }
    // EnablePlugin starts true, so a missing plugin.cfg, or one without a usable "enableplugin",
    // leaves plug-ins on.
    if (!list.EnablePlugin) return list;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(list.PluginsFolder.c_str()), ::closedir);
    if (!dir) return list;
    while (dirent* d = ::readdir(dir.get())) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        const std::string folder = list.PluginsFolder + "/" + name;
        struct stat st {};
        // stat follows symbolic links, so a link to a folder counts as a plug-in folder; plain
        // files are skipped.
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        auto text = ReadFile(folder + "/setting.ini");
        if (!text) continue;
        // ProcessId stays empty here, and the table keeps readdir's order, unsorted.
        if (auto entry = ParsePluginSettings(name, *text)) {
            list.PluginTable.push_back(std::move(*entry));
        }
    }
    return list;
}

bool SameInstalledPlugins(const PluginList& a, const PluginList& b) {
    const auto same = [](const PluginEntry& x, const PluginEntry& y) {
        return x.FolderName == y.FolderName && x.StartFile == y.StartFile &&
               x.ReturnFile == y.ReturnFile && x.RunOnce == y.RunOnce &&
               x.DisplayName == y.DisplayName && x.User == y.User;
    };
    // The tables must match entry for entry in the same order; the four-iterator std::equal is
    // also false when their lengths differ.
    return a.EnablePlugin == b.EnablePlugin && a.PluginsFolder == b.PluginsFolder &&
           std::equal(a.PluginTable.begin(), a.PluginTable.end(), b.PluginTable.begin(),
                      b.PluginTable.end(), same);
}

}  // namespace tarnbrook
