/*
 * Decides which of the program's own files a visitor may not fetch or see listed. FindPrivateAreas
 * derives the program folder and the plug-ins folder with links resolved. IsPrivatePath tests a
 * resolved path against them by parent folder, file identity, name and execute bits; the other
 * functions resolve links first and then apply it, and FileMayBeServed adds the plug-in file
 * checks. RemoveUnservedEntries prunes a listing by those same rules, and
 * RemoveStaleProgramTemporaries clears leftovers of interrupted atomic writes at start.
 */
#include "server/share/private_files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "platform/real_path.h"
#include "plugins/plugin_routing.h"
#include "server/server_settings.h"

namespace tarnbrook {
namespace {

// Where Gullwatch keeps its day logs and settings, inside its plug-in folder.
constexpr std::string_view kMonitorDataFolder = "Data";
// The plug-in switch file beside the settings file.
constexpr std::string_view kPluginCfgName = "plugin.cfg";

// Device and inode together identify a file, so two hard-linked names of one file compare equal.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

PrivateAreas FindPrivateAreas(const PluginHost& host) {
    // The plug-ins folder is the program folder + "Plugins".
    const std::string& plugins = host.Plugins().PluginsFolder;
    // When the plug-ins path does not end with kPluginsName, no program folder is derived and
    // every settings check below is skipped.
    std::string program = plugins.ends_with(kPluginsName)
                              ? plugins.substr(0, plugins.size() - kPluginsName.size())
                              : std::string();
    // RealPath is applied to the program folder here; the plug-ins folder comes from the host
    // already resolved.
    return {program.empty() ? std::string() : RealPath(program), host.RealPluginsFolder()};
}

bool IsPrivatePath(const std::string& realPath, const PrivateAreas& areas) {
    // A path without any slash has no parent to compare against and is never private.
    const auto slash = realPath.rfind('/');
    if (slash == std::string::npos) return false;
    const std::string_view parent = std::string_view(realPath).substr(0, slash);
    const std::string_view name = std::string_view(realPath).substr(slash + 1);

    struct stat st {};
    // stat follows links and fails for a missing path; exists is then false, which turns off the
    // identity and execute-bit checks below.
    const bool exists = ::stat(realPath.c_str(), &st) == 0;
    if (!areas.programFolder.empty()) {
        // These name tests need no stat: the settings file and atomic temporaries lying directly
        // in the program folder.
        if (parent == areas.programFolder &&
            (name == kSettingsFileName || IsAtomicTemporaryName(name)))
            return true;
        // Another name of the settings file (a hard link) is the same file.
        struct stat settings {};
        const std::string settingsPath = areas.programFolder + "/" + std::string(kSettingsFileName);
        if (exists && ::stat(settingsPath.c_str(), &settings) == 0 && SameFile(st, settings))
            return true;
    }
    // Appending "/" stops a sibling folder whose name merely begins with the plug-ins folder's
    // name from matching.
    if (!areas.pluginsFolder.empty() && realPath.starts_with(areas.pluginsFolder + "/")) {
        if (IsAtomicTemporaryName(name)) return true;
        // Below the plug-ins folder: "<plug-in>/Data/...".
        const std::string_view below =
            std::string_view(realPath).substr(areas.pluginsFolder.size() + 1);
        const auto first = below.find('/');
        if (first != std::string_view::npos) {
            // second is the second component below the plug-ins folder; for example
            // "tool/DATA/day.log" gives "DATA", which matches case-blind. With no further slash,
            // npos minus the offset makes substr take the rest.
            const std::string_view second =
                below.substr(first + 1, below.find('/', first + 1) - first - 1);
            if (EqualsIgnoringCase(second, kMonitorDataFolder)) return true;
        }
        // Any regular file below the plug-ins folder with an execute bit set for anyone counts as
        // a plug-in program.
        if (exists && S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
            return true;
    }
    return false;
}

bool IsPrivateLocalPath(const std::string& local, const PrivateAreas& areas) {
    // With neither area known nothing can be private, so the RealPath call is skipped.
    if (areas.programFolder.empty() && areas.pluginsFolder.empty()) return false;
    const std::string real = RealPath(local);
    return !real.empty() && IsPrivatePath(real, areas);
}

bool FileMayBeServed(const std::string& local, const PluginList& plugins,
                     const PrivateAreas& areas) {
    // The path as asked for is checked against the plug-in rules before any link is resolved.
    if (!CheckPluginFile(local, plugins)) return false;
    // The same checks on the path with every link resolved, so that no way
    // round (a link in the share, a share inside the program folder) reaches
    // the program's or a plug-in's private files.
    const std::string real = RealPath(local);
    if (real.empty()) return true;  // nothing there: not found anyway
    if (IsPrivatePath(real, areas)) return false;
    // The second plug-in check on the resolved path is skipped when plug-ins are off or the
    // plug-ins folder is unknown.
    if (!plugins.EnablePlugin || areas.pluginsFolder.empty()) return true;
    return CheckPluginFile(real, plugins, areas.pluginsFolder);
}

void RemoveUnservedEntries(FolderListing& listing, const std::string& folder,
                           const PrivateAreas& areas, const PluginList& plugins,
                           FolderEntries entries) {
    // A folder that cannot be resolved is left exactly as listed.
    const std::string real = RealPath(folder);
    if (real.empty()) return;
    const bool inProgramFolder = real == areas.programFolder;
    const bool inPluginsFolder =
        !areas.pluginsFolder.empty() &&
        (real == areas.pluginsFolder || real.starts_with(areas.pluginsFolder + "/"));
    // Outside both areas, plain entries cannot lead into them, so nothing is checked. Otherwise
    // each entry is resolved one by one.
    if (!inProgramFolder && !inPluginsFolder && entries == FolderEntries::Plain) return;
    const std::string base = folder.ends_with('/') ? folder : folder + "/";
    // Folders are tested only for privacy. Files are also tested against the plug-in rules, just
    // as a fetch through FileMayBeServed would be.
    std::erase_if(listing.folders, [&](const ListingEntry& entry) {
        return IsPrivateLocalPath(base + entry.name, areas);
    });
    std::erase_if(listing.files, [&](const ListingEntry& entry) {
        return !FileMayBeServed(base + entry.name, plugins, areas);
    });
}

void RemoveStaleProgramTemporaries(const std::string& programFolder, const PluginList& plugins) {
    std::string folder = programFolder;
    if (!folder.empty() && !folder.ends_with('/')) folder += '/';
    RemoveStaleTemporaries(folder + std::string(kSettingsFileName));
    RemoveStaleTemporaries(folder + std::string(kPluginCfgName));
    // A plug-in without an answer file has no temporaries to clear.
    for (const PluginEntry& entry : plugins.PluginTable) {
        if (entry.ReturnFile.empty()) continue;
        RemoveStaleTemporaries(plugins.PluginsFolder + "/" + entry.FolderName + "/" +
                               entry.ReturnFile);
    }
}

}  // namespace tarnbrook
