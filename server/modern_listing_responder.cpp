// Modern folder listings: ordered by the visitor's query, so each page is
// built for its request from a fresh scan rather than kept per folder.
#include <ctime>

#include "pages/modern_listing.h"
#include "pages/modern_listing_order.h"
#include "platform/ascii.h"
#include "plugins/plugin_routing.h"
#include "server/http/conditional_request.h"
#include "server/request_text.h"
#include "server/responders.h"
#include "server/share/folder_scan.h"
#include "server/share/private_files.h"

namespace tarnbrook {

void Responders::ModernListing(Connection& connection, const ResponsePlan& plan,
                               const ParsedRequest& request) {
    ModernListingOptions options;
    options.order = ParseListingOrder(QueryOf(request.target));
    options.pageAddress = PageAddress(request.host, plan.urlPath);
    std::weak_ptr<Responders*> self = self_;
    parts_.scanners.Submit([this, self, &loop = parts_.loop, handle = connection.Handle(),
                            folder = plan.local, urlPath = plan.urlPath, request, options,
                            rules = Rules(plan)]() mutable {
        FolderScan scan = ScanListedEntries(folder, rules);
        // The plug-ins area offers no archive of itself.
        if (rules.pluginsRow == PluginsRow::Shown) options.noZipName = kPluginsName;
        SortModernListing(scan.listing, options.order);
        auto page =
            std::make_shared<const std::string>(BuildModernListing(scan.listing, urlPath, options));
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
