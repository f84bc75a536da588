// Folder listings: a kept page when the folder has not changed, else a scan
// on a worker thread whose page comes back to the loop.
#include <ctime>

#include "pages/http_headers.h"
#include "pages/listing.h"
#include "pages/modern_look.h"
#include "pages/upload_drop_zone.h"
#include "pages/upload_form.h"
#include "platform/ascii.h"
#include "plugins/plugin_routing.h"
#include "server/http/conditional_request.h"
#include "server/responders.h"
#include "server/share/folder_scan.h"
#include "server/share/private_files.h"

namespace tarnbrook {
namespace {

std::tm LocalTimeNow() {
    std::tm now{};
    const std::time_t t = std::time(nullptr);
    ::localtime_r(&t, &now);
    return now;
}

}  // namespace

void Responders::SendListingPage(Connection& connection, std::shared_ptr<const std::string> page,
                                 const std::string& givenTag, const ParsedRequest& request,
                                 const std::string& urlPath) {
    std::string etag = givenTag;
    // The upload folder's page has the form (classic) or the drop zone
    // (modern): its own tag, so that a copy kept from before uploads were on
    // is not taken for it.
    bool dropZone = false;
    if (!urlPath.empty() && parts_.uploadArea && pages_ &&
        EqualsIgnoringCase(urlPath, "/" + parts_.uploadArea->rel)) {
        dropZone = pages_->Look == PageLook::Modern;
        page = std::make_shared<const std::string>(
            dropZone ? WithUploadDropZone(*page, ModernPagePolicy())
                     : WithUploadForm(*page, urlPath));
        if (etag.size() > 1 && etag.back() == '"') etag.insert(etag.size() - 1, "-u");
    }
    // Browsers keep the page but ask again each time: the folder may change.
    const CacheHeaders cache{std::string(kRevalidate), etag, {}};
    const std::string now = FormatHttpDate();
    if (DecideConditional(request.method, request.conditions, Validators{etag, std::nullopt},
                          false) == ConditionalOutcome::NotModified) {
        connection.SendAnswer(BuildNotModified(cache, now), 304);
        return;
    }
    std::string headers =
        AddHeaderLines(BuildPageHeaders(page->size(), now), CacheHeaderLines(cache));
    if (dropZone) {
        headers = AddHeaderLines(
            headers,
            "Content-Security-Policy: " + WidenPolicyForDropZone(ModernSecurityPolicy()) + "\r\n");
    } else if (pages_ && pages_->Look == PageLook::Modern) {
        headers = AddHeaderLines(headers, ModernPolicyHeaderLine());
    }
    connection.SendPage(std::move(headers), std::move(page), 200);
}

void Responders::PluginsListing(Connection& connection, const std::string& urlPath,
                                const ParsedRequest& request) {
    // The area lists the enabled plug-ins, not what lies in the folder.
    FolderListing listing;
    const std::tm now = LocalTimeNow();
    for (const PluginEntry& entry : parts_.plugins.Plugins().PluginTable) {
        listing.folders.push_back({entry.FolderName, 0, now});
    }
    SortListing(listing);
    auto page = std::make_shared<const std::string>(BuildListingBody(*pages_, listing, urlPath));
    // Dated now, never kept: its tag is its bytes'.
    const std::string etag = ContentTag(*page);
    SendListingPage(connection, std::move(page), etag, request);
}

void Responders::Listing(Connection& connection, const ResponsePlan& plan,
                         const ParsedRequest& request) {
    if (pages_->Look == PageLook::Modern) return ModernListing(connection, plan, request);
    // The root listing with the plug-ins row is dated now: it is never kept.
    const bool keepable = plan.pluginsRow == PluginsRow::None;
    if (keepable) {
        std::uint64_t generation = 0;
        if (auto page = parts_.listings.Find(plan.local, plan.urlPath, &generation)) {
            SendListingPage(connection, std::move(page),
                            ListingTag(pagesStamp_, generation, plan.local, plan.urlPath), request,
                            plan.urlPath);
            return;
        }
    }
    // The scan and the page are built on a worker; the connection may be
    // gone when the page comes back.
    const std::optional<std::uint64_t> token =
        keepable ? parts_.listings.BeginScan(plan.local) : std::nullopt;
    std::weak_ptr<Responders*> self = self_;
    parts_.scanners.Submit([this, self, &loop = parts_.loop, handle = connection.Handle(), token,
                            folder = plan.local, urlPath = plan.urlPath, pages = pages_,
                            rules = Rules(plan), stamp = pagesStamp_, request]() mutable {
        FolderScan scan = ScanListedEntries(folder, rules);
        SortListing(scan.listing);
        auto page =
            std::make_shared<const std::string>(BuildListingBody(*pages, scan.listing, urlPath));
        std::string contentTag = ContentTag(*page);
        loop.Post([this, self, handle, token, stamp, request = std::move(request),
                   folder = std::move(folder), urlPath = std::move(urlPath), page = std::move(page),
                   contentTag = std::move(contentTag), scan = std::move(scan)]() mutable {
            if (self.expired()) return;
            // A page of earlier pages (the service restarted meanwhile) is
            // sent but not kept.
            const bool kept =
                token && scan.keepable && stamp == pagesStamp_ &&
                parts_.listings.Store(folder, urlPath, *token, page, std::move(scan.folderTimes));
            // A kept page is found again by its generation; any other page
            // may differ from the next one made in the same generation (a
            // sub-folder's time), so its tag is its bytes'.
            const std::string etag = kept ? ListingTag(stamp, *token, folder, urlPath) : contentTag;
            if (Connection* connection = handle.Get())
                SendListingPage(*connection, std::move(page), etag, request, urlPath);
        });
    });
}

}  // namespace tarnbrook
