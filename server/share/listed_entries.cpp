#include "server/share/listed_entries.h"

#include <ctime>

#include "platform/ascii.h"

namespace tarnbrook {

FolderScan ScanListedEntries(const std::string& folder, const ListingRules& rules) {
    FolderScan scan = ScanFolder(folder, rules.skipHiddenEntries, rules.boundary);
    // A folder with links (or several names of one file) may list what the
    // rules refuse wherever the targets lie; a plain one only in the
    // program's own folders.
    RemoveUnservedEntries(scan.listing, folder, rules.areas, rules.plugins,
                          scan.keepable ? FolderEntries::Plain : FolderEntries::MayBeLinks);
    if (rules.pluginsRow == PluginsRow::None) return scan;
    std::erase_if(scan.listing.folders,
                  [](const ListingEntry& e) { return EqualsIgnoringCase(e.name, kPluginsName); });
    if (rules.pluginsRow == PluginsRow::Shown) {
        std::tm now{};
        const std::time_t t = std::time(nullptr);
        ::localtime_r(&t, &now);
        scan.listing.folders.push_back({std::string(kPluginsName), 0, now});
    }
    return scan;
}

}  // namespace tarnbrook
