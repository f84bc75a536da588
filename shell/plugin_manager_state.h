// The plug-in manager's logic apart from its widgets: the switch, the
// check-box list over ManagerTable, the selection that enables Config and
// About, Apply and the installer.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/manager_table.h"
#include "plugins/plugin_table.h"
#include "shell/desktop.h"

namespace tarnbrook {

inline constexpr std::string_view kApplied = "Applied.";
inline constexpr std::string_view kInstallerName = "Installer";
inline constexpr std::string_view kInstallerMissing = "Can not find Installer";
// Without an installer, how a plug-in is installed by hand; the plug-ins
// folder opens after it.
inline constexpr std::string_view kInstallTitle = "Install a new plugin";
std::string InstallByHandText(std::string_view pluginsFolder);

class PluginManagerState {
  public:
    // reloadHostList: the host's resident plug-ins end and its list is read anew.
    PluginManagerState(Desktop& desktop, std::string programFolder,
                       std::function<void()> reloadHostList);

    // Fills the switch and the list from the host's state and the disk; the
    // first entry is selected.
    void Fill(const PluginList& host);

    bool EnableChecked() const { return enableChecked_; }
    void SetEnableChecked(bool checked) { enableChecked_ = checked; }

    const std::vector<ManagerListEntry>& Entries() const { return entries_; }
    const std::vector<ManagedPlugin>& Table() const { return table_; }
    void SetChecked(std::size_t entry, bool checked);

    void Select(std::size_t entry);
    std::optional<std::size_t> Selected() const { return selected_; }
    // Config and About need a plug-in with a program.
    bool PluginButtonsEnabled() const { return buttonsEnabled_; }

    void RunConfig() { RunSelected("/Config"); }
    void RunAbout() { RunSelected("/About"); }
    void Apply();
    // Starts the installer; without one, tells how to install by hand and
    // opens the plug-ins folder.
    void InstallPlugin();

  private:
    void RunSelected(const std::string& argument);

    Desktop& desktop_;
    std::string programFolder_;
    std::function<void()> reloadHostList_;
    std::string pluginsFolder_;
    bool enableChecked_ = true;
    std::vector<ManagedPlugin> table_;
    std::vector<ManagerListEntry> entries_;
    std::optional<std::size_t> selected_;
    bool buttonsEnabled_ = true;
};

}  // namespace tarnbrook
