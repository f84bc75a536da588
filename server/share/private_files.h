// The program's own files, which no visitor may fetch nor see listed however
// they are reached (another letter case, a link, a share that holds the
// program folder): the settings file, the temporaries of atomic writes, and
// in the plug-ins folder every program and Gullwatch's Data/ folder.
#pragma once

#include <string>
#include <string_view>

#include "pages/listing.h"
#include "plugins/plugin_host.h"

namespace tarnbrook {

// The program folder and the plug-ins folder with every link resolved
// (no trailing "/"); "" for one that does not exist.
struct PrivateAreas {
    std::string programFolder;
    std::string pluginsFolder;
};
PrivateAreas FindPrivateAreas(const PluginHost& host);

// True when realPath (links resolved) is one of the program's own files or
// folders. Looks at the file for its execute bits and identity.
bool IsPrivatePath(const std::string& realPath, const PrivateAreas& areas);

// The same for any path: its links are resolved first. A path that names
// nothing is not private (it is not found anyway).
bool IsPrivateLocalPath(const std::string& local, const PrivateAreas& areas);

// False for files no visitor may fetch: the program's own files and the
// plug-ins' private files, also when reached through a link or a share
// inside the program folder. plugins: the list as configured; its folder
// with links resolved is areas.pluginsFolder.
bool FileMayBeServed(const std::string& local, const PluginList& plugins,
                     const PrivateAreas& areas);

// Whether a folder's entries may be links (or other names of files), whose
// targets may lie anywhere.
enum class FolderEntries { Plain, MayBeLinks };

// Drops from a listing of folder the entries that are never served, by the
// same rules that refuse them, so that every name a listing shows can be
// fetched. Entries are looked at in the program folder and the plug-ins
// folder, where such files lie, and wherever they may be links.
void RemoveUnservedEntries(FolderListing& listing, const std::string& folder,
                           const PrivateAreas& areas, const PluginList& plugins,
                           FolderEntries entries);

// At start, before anything writes them: the temporaries that writes cut
// short left of the settings files and of each plug-in's answer file.
void RemoveStaleProgramTemporaries(const std::string& programFolder, const PluginList& plugins);

}  // namespace tarnbrook
