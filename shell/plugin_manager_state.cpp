/*
 * Keeps the plug-in manager's editable copy of the host's state. Fill copies the host's switch and
 * plug-ins folder, reads the table from disk and builds list entries that point into the table by
 * row. The selected entry decides whether Config and About can run its start file. Apply writes
 * the switch and check marks and asks the host to reload. Until Fill runs there are no entries, so
 * Select and the run buttons do nothing.
 */
#include "shell/plugin_manager_state.h"

namespace tarnbrook {

PluginManagerState::PluginManagerState(Desktop& desktop, std::string programFolder,
                                       std::function<void()> reloadHostList)
    : desktop_(desktop),
      programFolder_(std::move(programFolder)),
      reloadHostList_(std::move(reloadHostList)) {}

void PluginManagerState::Fill(const PluginList& host) {
    enableChecked_ = host.EnablePlugin;
    pluginsFolder_ = host.PluginsFolder;
    table_ = ReadManagerTable(pluginsFolder_);
    entries_ = ManagerListEntries(table_);
    // The selection is cleared and the buttons enabled before Select(0), so an empty list leaves
    // no selection and the buttons on.
    selected_.reset();
    buttonsEnabled_ = true;
    if (!entries_.empty()) Select(0);
}

void PluginManagerState::SetChecked(std::size_t entry, bool checked) {
    // An index past the list is ignored.
    if (entry < entries_.size()) entries_[entry].checked = checked;
}

void PluginManagerState::Select(std::size_t entry) {
    if (entry >= entries_.size()) return;
    selected_ = entry;
    // Buttons are off for a plug-in whose row has no start file.
    buttonsEnabled_ = !table_[entries_[entry].row].StartFile.empty();
}

void PluginManagerState::RunSelected(const std::string& argument) {
    if (!selected_) return;
    const ManagedPlugin& row = table_[entries_[*selected_].row];
    if (row.StartFile.empty()) return;
    // Example: folder "/p", FolderName "foo", StartFile "run" starts "/p/foo/run" with "/Config"
    // or "/About".
    desktop_.StartProgram(pluginsFolder_ + "/" + row.FolderName + "/" + row.StartFile, {argument});
}

void PluginManagerState::Apply() {
    WriteManagerChoices(programFolder_, pluginsFolder_, enableChecked_, table_, entries_);
    // The reload callback is optional; an empty one is skipped.
    if (reloadHostList_) reloadHostList_();
    desktop_.ShowMessage(MessageIcon::Information, kProgramTitle, kApplied);
}

std::string InstallByHandText(std::string_view pluginsFolder) {
    return std::string(kInstallerMissing) +
           ".\n\nTo install a plug-in, copy its folder (the one holding its setting.ini) into "
           "the plug-ins folder:\n" +
           std::string(pluginsFolder) +
           "/\n\nIt is served at once, without a restart. The folder opens now.";
}

void PluginManagerState::InstallPlugin() {
    // The installer's path is the program folder and kInstallerName joined with no separator; a
    // successful start ends the method here.
    if (desktop_.StartProgram(programFolder_ + std::string(kInstallerName), {})) return;
    // Before the first fill the host's folder is not known yet: it is the program folder's.
    const std::string folder =
        pluginsFolder_.empty() ? programFolder_ + std::string(kPluginsName) : pluginsFolder_;
    desktop_.ShowMessage(MessageIcon::Information, kInstallTitle, InstallByHandText(folder));
    desktop_.OpenFile(folder + "/");
}

}  // namespace tarnbrook
