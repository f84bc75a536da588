// Modern folder listings: ordered by the visitor's query, so each page is
// built for its request from a fresh scan rather than kept per folder.
#include <ctime>

#include "pages/modern_listing.h"
#include "pages/modern_listing_order.h"
#include "platform/ascii.h"
#include "plugins/plugin_routing.h"
#include "server/conditional_request.h"
#include "server/folder_scan.h"
#include "server/private_files.h"
#include "server/request_text.h"
#include "server/responders.h"

namespace tarnbrook {

void Responders::ModernListing(Connection& connection, const ResponsePlan& plan,
                               const ParsedRequest& request) {
    ModernListingOptions options;
    options.order = ParseListingOrder(QueryOf(request.target));
    options.pageAddress = PageAddress(request.host, plan.urlPath);
    const ShareBoundary boundary = parts_.boundary;  // the worker's own copy
    std::weak_ptr<Responders*> self = self_;
    parts_.scanners.Submit(
        [this, self, &loop = parts_.loop, handle = connection.Handle(), folder = plan.local,
         urlPath = plan.urlPath, request, pluginsRow = plan.pluginsRow, options, boundary,
         skipHidden = parts_.settings.SkipHiddenEntries, areas = parts_.privateAreas]() mutable {
            FolderScan scan = ScanFolder(folder, skipHidden, boundary);
            // What may not be fetched is not shown either.
            RemovePrivateEntries(scan.listing, folder, areas);
            if (pluginsRow) {
                // The plug-ins area, dated now, stands for any share folder of its
                // name, and offers no archive of itself.
                std::erase_if(scan.listing.folders, [](const ListingEntry& e) {
                    return EqualsIgnoringCase(e.name, kPluginsName);
                });
                std::tm now{};
                const std::time_t t = std::time(nullptr);
                ::localtime_r(&t, &now);
                scan.listing.folders.push_back({std::string(kPluginsName), 0, now});
                options.noZipName = kPluginsName;
            }
            SortModernListing(scan.listing, options.order);
            auto page = std::make_shared<const std::string>(
                BuildModernListing(scan.listing, urlPath, options));
            std::string etag = ContentTag(*page);
            loop.Post([this, self, handle, page = std::move(page), etag = std::move(etag),
                       request = std::move(request), urlPath]() mutable {
                if (self.expired()) return;
                if (Connection* connection = handle.Get())
                    SendListingPage(*connection, std::move(page), etag, request, urlPath);
            });
        });
}

}  // namespace tarnbrook
