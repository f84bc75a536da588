// Picking the one answer of a request: the style sheet or an icon, a redirect
// for a folder asked for without its slash, a folder listing, the not-found
// or empty answer, or a download.
#include <charconv>

#include "pages/http_headers.h"
#include "pages/listing.h"
#include "server/file_server.h"
#include "server/folder_scan.h"
#include "server/path_lookup.h"

namespace tarnbrook {
namespace {

// n for "/icon<n>.gif" with n in 1..23, else 0.
int BuiltinIconNumber(std::string_view path) {
    constexpr std::string_view prefix = "/icon", suffix = ".gif";
    if (!path.starts_with(prefix) || !path.ends_with(suffix)) return 0;
    const auto digits = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.size() > 2 || digits[0] == '0') return 0;
    int n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return (n >= 1 && n <= kIconCount) ? n : 0;
}

}  // namespace

void FileServer::RouteRequest(int slot, const std::string& target, const std::string& path,
                              const std::optional<RangeRequest>& range) {
    (void)target;  // the plug-in area reads the query from it
    const PreparedPages& pages = *pages_;
    if (path == "/web.css") {
        SendAnswer(slot, pages.StyleAnswer, 200);
        table_.SetConnectionRemark(slot, "Downloading /web.css");
        return;
    }
    if (const int icon = BuiltinIconNumber(path)) {
        SendAnswer(slot, pages.IconAnswers[icon - 1], 200);
        return;
    }

    std::string urlPath = path;
    if (!urlPath.ends_with('/')) urlPath += '/';
    const std::string rel = path.starts_with('/') ? path.substr(1) : path;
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
    StartDownload(slot, local, *size, range);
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
