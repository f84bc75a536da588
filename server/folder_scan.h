// Reading a folder for its listing. Runs on a worker thread: it touches
// nothing but the folder and the listing it returns.
#pragma once

#include <string>

#include "pages/listing.h"

namespace tarnbrook {

// Sub-folders and regular files of the folder, unsorted. Folders whose names
// begin with "." are left out; so are devices, pipes and sockets. A folder
// that cannot be read gives an empty listing.
FolderListing ScanFolder(const std::string& folder, bool skipHiddenEntries);

}  // namespace tarnbrook
