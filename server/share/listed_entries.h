// What a folder's listing shows: the entries a visitor can fetch, by the
// rules that serve them, and at the share's root the plug-ins area's row.
// Runs on a worker thread: it is given copies of everything it reads.
#pragma once

#include <string>

#include "plugins/plugin_table.h"
#include "server/share/folder_scan.h"
#include "server/share/private_files.h"
#include "server/share/share_boundary.h"

namespace tarnbrook {

// The plug-ins area at the share's root. While plug-ins are on, a share
// folder of the area's name cannot be reached, so it is never listed; the
// area's own row is shown only when the area answers (its folder exists).
enum class PluginsRow {
    None,    // not the root, or plug-ins are off
    Hidden,  // the share's folder of that name is hidden; no row
    Shown,   // the area's row, dated now, stands in its place
};

struct ListingRules {
    PrivateAreas areas;
    PluginList plugins;
    PluginsRow pluginsRow = PluginsRow::None;
    bool skipHiddenEntries = true;
    ShareBoundary boundary;  // links that leave the share are not listed
};

// The folder's scan with every entry that is never served taken out and the
// plug-ins row applied; unsorted.
FolderScan ScanListedEntries(const std::string& folder, const ListingRules& rules);

}  // namespace tarnbrook
