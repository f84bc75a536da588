// Picking the one answer of a request: the style sheet or an icon, a redirect
// for a folder asked for without its slash, a folder listing, the not-found
// or empty answer, or a download.
#include "pages/http_headers.h"
#include "pages/listing.h"
#include "server/file_server.h"
#include "server/folder_scan.h"
#include "server/path_lookup.h"
#include "server/route_plan.h"

#include <cctype>
#include <cstdlib>
#include <ctime>

#include "platform/atomic_file.h"
#include "plugins/plugin_routing.h"

namespace tarnbrook {
namespace {

// An answer file placed into a page is read whole; a larger one is not sent.
constexpr std::uint64_t kMaxPluginAnswer = 64 << 20;

// The root listing's row for the plug-ins area, dated now. A folder of the
// share with that name cannot be reached while plug-ins are on, so it is
// not listed beside it.
void AddPluginsRow(FolderListing& listing) {
    std::erase_if(listing.folders, [](const ListingEntry& e) {
        if (e.name.size() != kPluginsName.size()) return false;
        for (std::size_t i = 0; i < e.name.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(e.name[i])) !=
                std::tolower(static_cast<unsigned char>(kPluginsName[i])))
                return false;
        }
        return true;
    });
    std::tm now{};
    const std::time_t t = std::time(nullptr);
    ::localtime_r(&t, &now);
    listing.folders.push_back({std::string(kPluginsName), 0, now});
}

}  // namespace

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

    const PluginList& plugins = plugins_.Plugins();
    const std::string& rel = plan.rel;
    std::string& urlPath = plan.urlPath;
    // The plug-ins area first; everything else maps onto the shared folder.
    const PluginAreaPath area = MapPluginPath(rel, plugins);
    const ResolvedPath found = area.inPluginArea
                                   ? LookupCaseBlind(plugins.PluginsFolder + "/", area.rest)
                                   : LookupCaseBlind(settings_.SharedRoot, rel);
    const std::string& local = found.path;

    if (found.kind == ResolvedPath::Kind::Folder && FolderExists(local)) {
        if (!rel.empty() && !rel.ends_with('/')) {
            if (!urlPath.starts_with('/')) urlPath = "/" + urlPath;
            SendAnswer(slot, BuildRedirect(urlPath, FormatHttpDate()), 301);
            return;
        }
        const PluginRequest plugin =
            ResolvePluginRequest(urlPath, UrlDecode(QueryOf(request.target)), plugins);
        switch (plugin.kind) {
            case PluginRequest::Kind::Answer:
                RunPlugin(slot, plugin, request.range);
                return;
            case PluginRequest::Kind::ListFolder:
                if (area.inPluginArea && area.rest.empty()) {
                    SendPluginsListing(slot, urlPath);
                    return;
                }
                break;
            case PluginRequest::Kind::None:
                if (area.inPluginArea) {
                    SendAnswer(slot, pages.NotFoundAnswer, 404);
                    return;
                }
                break;
        }
        SendListing(slot, local, urlPath);
        return;
    }
    // The lookup's own look at the file stands: no second one for a missing file.
    const std::optional<std::uint64_t> size =
        found.kind == ResolvedPath::Kind::File ? std::optional(found.size) : std::nullopt;
    ServeFile(slot, local, size, request.range);
}

void FileServer::ServeFile(int slot, const std::string& local,
                           const std::optional<RangeRequest>& range) {
    ServeFile(slot, local, RegularFileSize(local), range);
}

void FileServer::ServeFile(int slot, const std::string& local, std::optional<std::uint64_t> size,
                           const std::optional<RangeRequest>& range) {
    const PreparedPages& pages = *pages_;
    if (!size || !FileMayBeServed(local)) {
        SendAnswer(slot, pages.NotFoundAnswer, 404);
        return;
    }
    if (*size == 0) {
        SendAnswer(slot, pages.EmptyAnswer, 200);
        return;
    }
    StartDownload(slot, local, *size, range);
}

bool FileServer::FileMayBeServed(const std::string& local) const {
    const PluginList& plugins = plugins_.Plugins();
    if (!CheckPluginFile(local, plugins)) return false;
    // The same check on the path with every link resolved, so that no way
    // round (a link in the share, a share inside the program folder) reaches
    // a plug-in's private files.
    if (!plugins.EnablePlugin || plugins_.RealPluginsFolder().empty()) return true;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(local.c_str(), nullptr),
                                                     &std::free);
    if (!real) return true;  // nothing there: not found anyway
    return CheckPluginFile(real.get(), plugins, plugins_.RealPluginsFolder());
}

void FileServer::RunPlugin(int slot, const PluginRequest& plugin,
                           const std::optional<RangeRequest>& range) {
    const std::uint64_t generation = slots_[slot].generation;
    std::weak_ptr<FileServer*> self = self_;
    plugins_.Run(plugin,
                 [this, self, slot, generation, answerFile = plugin.answerFile, range](bool ok) {
                     if (self.expired() || !Live(slot, generation)) return;
                     if (!ok) {
                         SendAnswer(slot, pages_->NotFoundAnswer, 404);
                         return;
                     }
                     if (!IsPageAnswer(answerFile)) {
                         // Any other answer file goes out like a shared file.
                         ServeFile(slot, answerFile, range);
                         return;
                     }
                     // Read now, before the next visitor's run may write the file again.
                     const auto size = RegularFileSize(answerFile);
                     std::optional<std::string> text;
                     if (size && *size > 0 && *size <= kMaxPluginAnswer)
                         text = ReadWholeFile(answerFile);
                     if (!text || text->empty()) {
                         SendAnswer(slot, pages_->NotFoundAnswer, 404);
                         return;
                     }
                     SendAnswer(slot, BuildPluginAnswer(*pages_, *text, FormatHttpDate()), 200);
                 });
}

void FileServer::SendPluginsListing(int slot, const std::string& urlPath) {
    // The area lists the enabled plug-ins, not what lies in the folder.
    FolderListing listing;
    std::tm now{};
    const std::time_t t = std::time(nullptr);
    ::localtime_r(&t, &now);
    for (const PluginEntry& entry : plugins_.Plugins().PluginTable) {
        listing.folders.push_back({entry.FolderName, 0, now});
    }
    SortListing(listing);
    SendPage(slot,
             std::make_shared<const std::string>(BuildListingBody(*pages_, listing, urlPath)));
}

void FileServer::SendListing(int slot, std::string folder, std::string urlPath) {
    if (!folder.ends_with('/')) folder += '/';
    // The root listing shows the plug-ins area too, dated now: it is never kept.
    const bool pluginsRow = urlPath == "/" && plugins_.Plugins().EnablePlugin;
    if (!pluginsRow) {
        if (auto page = listings_.Find(folder, urlPath)) {
            SendPage(slot, std::move(page));
            return;
        }
    }
    // The scan and the page are built on a worker; the slot may be gone, or
    // taken by another connection, when the page comes back.
    const std::optional<std::uint64_t> token =
        pluginsRow ? std::nullopt : listings_.BeginScan(folder);
    const std::uint64_t generation = slots_[slot].generation;
    std::weak_ptr<FileServer*> self = self_;
    scanners_.Submit([this, self, slot, generation, token, folder = std::move(folder),
                      urlPath = std::move(urlPath), pages = pages_, pluginsRow,
                      skipHidden = settings_.SkipHiddenEntries]() mutable {
        FolderScan scan = ScanFolder(folder, skipHidden);
        if (pluginsRow) AddPluginsRow(scan.listing);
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
