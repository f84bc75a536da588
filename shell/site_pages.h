// Where the windows' links and menu entries lead: each one does its job on
// this computer, through the help shipped in the program folder or a message.
#pragma once

#include <string>
#include <string_view>

#include "shell/desktop.h"

namespace tarnbrook {

// The edition's name and version, as the window titles and About windows show them.
inline constexpr std::string_view kProductName = "Tarnbrook Pro";
inline constexpr std::string_view kProductVersion = "2.0";

// The help index shipped in the program folder.
inline std::string HelpIndexPath(const std::string& programFolder) {
    return programFolder + "help/index.html";
}
// The help page that tells how a plug-in is installed.
inline std::string PluginHelpPath(const std::string& programFolder) {
    return programFolder + "help/plugins.html";
}

enum class ProductLink {
    CheckUpdate,      // tray menu "Check Update"
    DownloadPlugins,  // tray menu "Download Plugins"
    AboutHelp,        // the About window's link
};

struct LinkAction {
    enum class Kind { OpenFile, ShowMessage } kind;
    std::string text;  // the file's path, or the message
};

// What the link does, with programFolder ending in "/".
LinkAction ProductLinkAction(ProductLink link, const std::string& programFolder);
// Carries the action out on the desktop.
void OpenProductLink(ProductLink link, Desktop& desktop, const std::string& programFolder);

}  // namespace tarnbrook
