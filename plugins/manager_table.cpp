/*
 * Reads each plug-in folder's setting.ini into a row, offers the rows that have a display name as
 * checkable entries, and writes the choices back. An entry refers to its row by index, so
 * WriteManagerChoices must get the same table the entries were built from, in the same order.
 * Every file is replaced atomically, and a failed write is counted without stopping the rest.
 */
#include "plugins/manager_table.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/settings_text.h"

namespace tarnbrook {
namespace {

bool IsBlank(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

std::optional<ManagedPlugin> ParseManagedPlugin(std::string_view folderName,
                                                std::string_view text) {
    // A key that appears more than once keeps its last value; keys not listed here are ignored.
    static constexpr std::pair<std::string_view, std::string ManagedPlugin::*> kKeys[] = {
        {"enable", &ManagedPlugin::Enable},           {"startfile", &ManagedPlugin::StartFile},
        {"returnfile", &ManagedPlugin::ReturnFile},   {"runonce", &ManagedPlugin::RunOnce},
        {"displayname", &ManagedPlugin::DisplayName}, {"user", &ManagedPlugin::User},
    };
    // An empty file gives no row, so that folder stays out of the table.
    if (text.empty()) return std::nullopt;
    ManagedPlugin row;
    row.FolderName = std::string(folderName);
    for (auto& line : ParseSettingsLines(text)) {
        for (const auto& [key, field] : kKeys) {
            if (line.key == key) row.*field = line.value;
        }
    }
    return row;
}

std::vector<ManagedPlugin> ReadManagerTable(const std::string& pluginsFolder) {
    std::vector<ManagedPlugin> table;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(pluginsFolder.c_str()), ::closedir);
    if (!dir) return table;
    while (dirent* d = ::readdir(dir.get())) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        const std::string folder = pluginsFolder + "/" + name;
        struct stat st {};
        // stat follows symbolic links, so a link to a folder counts as a plug-in folder. Anything
        // else is skipped, as is a folder whose setting.ini cannot be read.
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        const auto text = ReadFile(folder + "/setting.ini");
        if (!text) continue;
        if (auto row = ParseManagedPlugin(name, *text)) table.push_back(std::move(*row));
    }
    return table;
}

std::vector<ManagerListEntry> ManagerListEntries(const std::vector<ManagedPlugin>& table) {
    std::vector<ManagerListEntry> entries;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // A row whose display name is empty or only spaces (e.g. "  ") gets no entry. When saved,
        // it keeps its stored Enable text.
        if (IsBlank(table[i].DisplayName)) continue;
        entries.push_back(
            {i, table[i].DisplayName, ParseSettingsBoolean(table[i].Enable).value_or(false)});
    }
    return entries;
}

std::string FormatPluginCfg(bool enablePlugin) {
    return FormatSettingsLines(
        {{"EnablePlugin", std::string(FormatSettingsBoolean(enablePlugin))}});
}

std::string FormatManagedSettings(const ManagedPlugin& row, std::optional<bool> checked) {
    // Without an entry for the row, the stored Enable text is written back as it was, not
    // reformatted as a boolean.
    const std::string enable = checked ? std::string(FormatSettingsBoolean(*checked)) : row.Enable;
    return FormatSettingsLines({{"Enable", enable},
                                {"StartFile", row.StartFile},
                                {"ReturnFile", row.ReturnFile},
                                {"RunOnce", row.RunOnce},
                                {"DisplayName", row.DisplayName}});
}

int WriteManagerChoices(const std::string& programFolder, const std::string& pluginsFolder,
                        bool enablePlugin, const std::vector<ManagedPlugin>& table,
                        const std::vector<ManagerListEntry>& entries) {
    int failed = 0;
    // programFolder is joined without a separator, so it must already end in "/".
    if (!ReplaceFileAtomically(programFolder + "plugin.cfg", FormatPluginCfg(enablePlugin))) {
        ++failed;
    }
    for (std::size_t i = 0; i < table.size(); ++i) {
        std::optional<bool> checked;
        // Finds this row's entry by linear search; if several entries name the row, the last one
        // wins.
        for (const auto& entry : entries) {
            if (entry.row == i) checked = entry.checked;
        }
        const std::string path = pluginsFolder + "/" + table[i].FolderName + "/setting.ini";
        if (!ReplaceFileAtomically(path, FormatManagedSettings(table[i], checked))) ++failed;
    }
    return failed;
}

}  // namespace tarnbrook
