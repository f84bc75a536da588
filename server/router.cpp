// Picking the one answer of a request: the style sheet or an icon, a redirect
// for a folder asked for without its slash, a folder listing, the not-found
// or empty answer, or a download.
#include "pages/http_headers.h"
#include "pages/listing.h"
#include "server/file_server.h"
#include "server/folder_scan.h"
#include "server/path_lookup.h"
#include "server/route_plan.h"

namespace tarnbrook {

void FileServer::RouteRequest(int slot, const ParsedRequest& request) {
    const PreparedPages& pages = *pages_;
    RoutePlan plan = PlanRoute(request.path);
    if (plan.kind == RoutePlan::Kind::StyleSheet) {
        SendAnswer(slot, pages.StyleAnswer, 200);
        table_.SetConnectionRemark(slot, "Downloading /web.css");
        return;
    }
    if (plan.kind == RoutePlan::Kind::Icon) {
        SendAnswer(slot, pages.IconAnswers[plan.icon - 1], 200);
        return;
    }

    const std::string& rel = plan.rel;
    std::string& urlPath = plan.urlPath;
    const std::string local = ResolveCaseBlind(settings_.SharedRoot, rel);

    if (FolderExists(local)) {
        if (!rel.empty() && !rel.ends_with('/')) {
            if (!urlPath.starts_with('/')) urlPath = "/" + urlPath;
            SendAnswer(slot, BuildRedirect(urlPath, FormatHttpDate()), 301);
            return;
        }
        SendListing(slot, local, urlPath);
        return;
    }

    const auto size = RegularFileSize(local);
    if (!size) {
        SendAnswer(slot, pages.NotFoundAnswer, 404);
        return;
    }
    if (*size == 0) {
        SendAnswer(slot, pages.EmptyAnswer, 200);
        return;
    }
    StartDownload(slot, local, *size, request.range);
}

void FileServer::SendListing(int slot, std::string folder, std::string urlPath) {
    // The scan and the page are built on a worker; the slot may be gone, or
    // taken by another connection, when the page comes back.
    const std::uint64_t generation = slots_[slot].generation;
    std::weak_ptr<FileServer*> self = self_;
    scanners_.Submit([this, self, slot, generation, folder = std::move(folder),
                      urlPath = std::move(urlPath), pages = pages_,
                      skipHidden = settings_.SkipHiddenEntries] {
        FolderListing listing = ScanFolder(folder, skipHidden);
        SortListing(listing);
        std::string answer = BuildListingPage(*pages, listing, urlPath, FormatHttpDate());
        loop_.Post([this, self, slot, generation, answer = std::move(answer)]() mutable {
            if (self.expired() || !Live(slot, generation)) return;
            SendAnswer(slot, std::move(answer), 200);
        });
    });
}

}  // namespace tarnbrook
