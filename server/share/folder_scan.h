// Reading a folder for its listing. Runs on a worker thread: it touches
// nothing but the folder and the result it returns.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pages/listing.h"
#include "server/share/share_boundary.h"

namespace tarnbrook {

struct FolderScan {
    FolderListing listing;  // unsorted
    // The sub-folders' modification times, for re-checking a kept page.
    std::vector<std::pair<std::string, std::int64_t>> folderTimes;  // nanoseconds
    // False when an entry may change without the folder hearing of it: a
    // link (its target lies elsewhere) or a file with several names.
    bool keepable = true;
};

// Sub-folders and regular files of the folder. Folders whose names begin
// with "." are left out; so are devices, pipes and sockets. A folder that
// cannot be read gives an empty listing. Links are followed as far as
// boundary lets them: one it does not admit is left out.
FolderScan ScanFolder(const std::string& folder, bool skipHiddenEntries,
                      const ShareBoundary& boundary = {});

}  // namespace tarnbrook
