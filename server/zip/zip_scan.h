// Reading a folder's whole tree for its archive. Runs on a worker thread: it
// touches nothing but the disk and what it is given. It takes what the
// listing shows, folder by folder: folders whose names begin with "." are
// left out, so are devices, pipes and sockets; links are followed as the
// listing and downloads follow them (as far as the share's boundary lets
// them), except back into a folder that encloses them (a loop). Nothing of the plug-ins area nor of
// the program's private files is taken, however it is reached.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/share/private_files.h"
#include "server/share/share_boundary.h"
#include "server/zip/zip_layout.h"

namespace tarnbrook {

struct ZipScanRules {
    PrivateAreas areas;         // links resolved; the plug-ins folder is left out whole
    std::string pluginsFolder;  // as configured (no trailing "/"), also left out
    // The root of the share with the plug-ins area shown at its root: a
    // folder of that name there is hidden behind the area, and left out.
    bool hidesPluginsName = false;
    // The links it follows; a link it does not admit is left out.
    ShareBoundary boundary;
    std::size_t maxEntries = 2000000;
};

// The entries of the archive of folder (ending in "/"), each folder before
// what it holds, names sorted within a folder. Nothing when the folder cannot
// be read or the tree is larger than the rules allow.
std::optional<std::vector<ZipEntry>> ScanZipTree(const std::string& folder,
                                                 const ZipScanRules& rules);

}  // namespace tarnbrook
