// Folder listings: a kept page when the folder has not changed, else a scan
// on a worker thread whose page comes back to the loop.
#include <ctime>

#include "pages/http_headers.h"
#include "pages/listing.h"
#include "platform/ascii.h"
#include "plugins/plugin_routing.h"
#include "server/folder_scan.h"
#include "server/private_files.h"
#include "server/responders.h"

namespace tarnbrook {
namespace {

std::tm LocalTimeNow() {
    std::tm now{};
    const std::time_t t = std::time(nullptr);
    ::localtime_r(&t, &now);
    return now;
}

// The root listing's row for the plug-ins area, dated now. A folder of the
// share with that name cannot be reached while plug-ins are on, so it is
// not listed beside it.
void AddPluginsRow(FolderListing& listing) {
    std::erase_if(listing.folders,
                  [](const ListingEntry& e) { return EqualsIgnoringCase(e.name, kPluginsName); });
    listing.folders.push_back({std::string(kPluginsName), 0, LocalTimeNow()});
}

void SendListingPage(Connection& connection, std::shared_ptr<const std::string> page) {
    std::string headers = BuildPageHeaders(page->size(), FormatHttpDate());
    connection.SendPage(std::move(headers), std::move(page), 200);
}

}  // namespace

void Responders::PluginsListing(Connection& connection, const std::string& urlPath) {
    // The area lists the enabled plug-ins, not what lies in the folder.
    FolderListing listing;
    const std::tm now = LocalTimeNow();
    for (const PluginEntry& entry : parts_.plugins.Plugins().PluginTable) {
        listing.folders.push_back({entry.FolderName, 0, now});
    }
    SortListing(listing);
    SendListingPage(connection, std::make_shared<const std::string>(
                                    BuildListingBody(*pages_, listing, urlPath)));
}

void Responders::Listing(Connection& connection, const ResponsePlan& plan) {
    // The root listing with the plug-ins row is dated now: it is never kept.
    if (!plan.pluginsRow) {
        if (auto page = parts_.listings.Find(plan.local, plan.urlPath)) {
            SendListingPage(connection, std::move(page));
            return;
        }
    }
    // The scan and the page are built on a worker; the connection may be
    // gone when the page comes back.
    const std::optional<std::uint64_t> token =
        plan.pluginsRow ? std::nullopt : parts_.listings.BeginScan(plan.local);
    std::weak_ptr<Responders*> self = self_;
    parts_.scanners.Submit([this, self, &loop = parts_.loop, handle = connection.Handle(), token,
                            folder = plan.local, urlPath = plan.urlPath, pages = pages_,
                            pluginsRow = plan.pluginsRow,
                            skipHidden = parts_.settings.SkipHiddenEntries,
                            areas = parts_.privateAreas]() mutable {
        FolderScan scan = ScanFolder(folder, skipHidden);
        // What may not be fetched is not shown either.
        RemovePrivateEntries(scan.listing, folder, areas);
        if (pluginsRow) AddPluginsRow(scan.listing);
        SortListing(scan.listing);
        auto page =
            std::make_shared<const std::string>(BuildListingBody(*pages, scan.listing, urlPath));
        loop.Post([this, self, handle, token, folder = std::move(folder),
                   urlPath = std::move(urlPath), page = std::move(page),
                   scan = std::move(scan)]() mutable {
            if (self.expired()) return;
            if (token && scan.keepable) {
                parts_.listings.Store(folder, urlPath, *token, page, std::move(scan.folderTimes));
            }
            if (Connection* connection = handle.Get())
                SendListingPage(*connection, std::move(page));
        });
    });
}

}  // namespace tarnbrook
