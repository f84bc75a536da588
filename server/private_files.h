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

// Drops from a listing of folder the entries that are private, so that
// every name a listing shows can be fetched. Entries are looked at only in
// the program folder and the plug-ins folder, where such files lie.
void RemovePrivateEntries(FolderListing& listing, const std::string& folder,
                          const PrivateAreas& areas);

// At start, before anything writes them: the temporaries that writes cut
// short left of the settings files and of each plug-in's answer file.
void RemoveStaleProgramTemporaries(const std::string& programFolder, const PluginList& plugins);

}  // namespace tarnbrook
