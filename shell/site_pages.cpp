/*
 * Maps each product link to an action on this computer. The update entry becomes a message that
 * states the installed version. The plug-in entry and the About link open help pages in the
 * program folder. OpenProductLink hands the chosen action to the desktop.
 */
#include "shell/site_pages.h"

namespace tarnbrook {

LinkAction ProductLinkAction(ProductLink link, const std::string& programFolder) {
    switch (link) {
        case ProductLink::CheckUpdate:
            // Updates come with the system's packages: the installed version is what the owner
            // needs to compare.
            return {LinkAction::Kind::ShowMessage,
                    "Installed version: " + std::string(kProductName) + " " +
                        std::string(kProductVersion) +
                        ".\nNewer versions arrive with your system's software updates."};
        case ProductLink::DownloadPlugins:
            return {LinkAction::Kind::OpenFile, PluginHelpPath(programFolder)};
        case ProductLink::AboutHelp:
            // AboutHelp leaves the switch and, like any value not listed, opens the help index.
            break;
    }
    return {LinkAction::Kind::OpenFile, HelpIndexPath(programFolder)};
}

void OpenProductLink(ProductLink link, Desktop& desktop, const std::string& programFolder) {
    const LinkAction action = ProductLinkAction(link, programFolder);
    if (action.kind == LinkAction::Kind::ShowMessage) {
        // Messages use the information icon under the program's title; every other action opens
        // its text as a local file.
        desktop.ShowMessage(MessageIcon::Information, kProgramTitle, action.text);
    } else {
        desktop.OpenFile(action.text);
    }
}

}  // namespace tarnbrook
