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
    if (!folder.ends_with('/')) folder += '/';
    if (auto page = listings_.Find(folder, urlPath)) {
        SendPage(slot, std::move(page));
        return;
    }
    // The scan and the page are built on a worker; the slot may be gone, or
    // taken by another connection, when the page comes back.
    const std::optional<std::uint64_t> token = listings_.BeginScan(folder);
    const std::uint64_t generation = slots_[slot].generation;
    std::weak_ptr<FileServer*> self = self_;
    scanners_.Submit([this, self, slot, generation, token, folder = std::move(folder),
                      urlPath = std::move(urlPath), pages = pages_,
                      skipHidden = settings_.SkipHiddenEntries]() mutable {
        FolderScan scan = ScanFolder(folder, skipHidden);
        SortListing(scan.listing);
        auto page =
            std::make_shared<const std::string>(BuildListingBody(*pages, scan.listing, urlPath));
        loop_.Post([this, self, slot, generation, token, folder = std::move(folder),
                    urlPath = std::move(urlPath), page = std::move(page),
                    scan = std::move(scan)]() mutable {
            if (self.expired()) return;
            if (token && scan.keepable) {
                listings_.Store(folder, urlPath, *token, page, std::move(scan.folderTimes));
            }
            if (Live(slot, generation)) SendPage(slot, std::move(page));
        });
    });
}

void FileServer::SendPage(int slot, std::shared_ptr<const std::string> page) {
    ConnectionSlot& s = slots_[slot];
    if (!s.InUse || !s.socket) return;
    s.status = 200;
    std::string headers = BuildPageHeaders(page->size(), FormatHttpDate());
    s.socket->Send(std::move(headers), std::move(page));
}

}  // namespace tarnbrook
