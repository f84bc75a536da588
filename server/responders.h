// The responders: each carries out one kind of answer plan on a connection
// (built-in resources, redirects, not found, listings, downloads, plug-in
// answers). Answers that take time (a folder scan, a plug-in run) come back
// later through the connection's handle and are dropped when it has gone.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "pages/http_headers.h"
#include "pages/templates.h"
#include "platform/event_loop.h"
#include "platform/mime_types.h"
#include "platform/worker_pool.h"
#include "plugins/plugin_host.h"
#include "server/connection.h"
#include "server/router.h"
#include "server/server_settings.h"
#include "server/share/listing_cache.h"
#include "server/share/private_files.h"
#include "server/share/share_boundary.h"
#include "server/uploads/upload_area.h"
#include "server/zip/zip_crc_cache.h"
#include "server/zip/zip_layout.h"

namespace tarnbrook {

// A file a visitor uploaded, for the owner's notice.
struct UploadNotice {
    std::string address;  // the visitor's
    std::string name;     // the name the file got
    std::uint64_t size = 0;
    std::string folderUrl;  // the upload folder's address ("/Uploads/")
};

class Responders {
  public:
    // Everything named here belongs to the service and outlives the responders.
    struct Parts {
        EventLoop& loop;
        const ServerSettings& settings;
        const MimeTypes& mimeTypes;
        ListingCache& listings;
        WorkerPool& scanners;
        PluginHost& plugins;
        const PrivateAreas& privateAreas;
        // Which links of the share the scans follow.
        const ShareBoundary& boundary;
        // Uploads: where they land (nothing while off), the workers that
        // write them, and who is told of each whole one.
        const std::optional<UploadArea>& uploadArea;
        WorkerPool& uploadWriters;
        std::function<void(const UploadNotice&)> uploaded;
    };
    explicit Responders(Parts parts) : parts_(parts) {}
    Responders(const Responders&) = delete;
    Responders& operator=(const Responders&) = delete;

    // The pages of the running service (none while it is stopped).
    void SetPages(std::shared_ptr<const PreparedPages> pages);
    bool Prepared() const { return pages_ != nullptr; }
    // The pace of downloads: 0 sends each chunk as soon as the last one has gone.
    void SetPace(std::chrono::milliseconds pace) { pace_ = pace; }
    std::chrono::milliseconds Pace() const { return pace_; }

    // request: its method, query and conditional headers.
    void Respond(Connection& connection, const ResponsePlan& plan, const ParsedRequest& request);

    // Prepared answers (responders.cpp).
    void NotFound(Connection& connection);
    void Prepared(Connection& connection, const std::string& answer, int status);
    // A built-in resource, one of the prepared complete 200 answers: sent with
    // an ETag of its bytes and kept by browsers for a day; 304 when the
    // visitor's copy matches.
    void Resource(Connection& connection, const std::string& answer, const ParsedRequest& request);
    // Listings (listing_responder.cpp).
    void Listing(Connection& connection, const ResponsePlan& plan, const ParsedRequest& request);
    void PluginsListing(Connection& connection, const std::string& urlPath,
                        const ParsedRequest& request);
    // The modern look's listing, in the query's order (modern_listing_responder.cpp).
    void ModernListing(Connection& connection, const ResponsePlan& plan,
                       const ParsedRequest& request);
    // Downloads (download_responder.cpp): the file at a path, or one already
    // opened for this request.
    struct FileRequest {
        std::optional<RangeRequest> range;
        // With validators: ETag and Last-Modified are sent and the request's
        // conditions decide between 200, 206 and 304.
        bool validators = false;
        std::string method;
        RequestConditions conditions;
        bool saveAs = false;  // "?download"
    };
    void File(Connection& connection, const std::string& local, const FileRequest& request);
    void OpenedFile(Connection& connection, UniqueFd file, const std::string& name,
                    const FileRequest& request);
    void OpenedFile(Connection& connection, UniqueFd file, const std::string& name,
                    const std::optional<RangeRequest>& range) {
        FileRequest plain;
        plain.range = range;
        OpenedFile(connection, std::move(file), name, plain);
    }
    // Plug-in answers (plugin_responder.cpp).
    void Plugin(Connection& connection, const ResponsePlan& plan);
    // A folder as one archive (zip_responder.cpp).
    void Zip(Connection& connection, const ResponsePlan& plan);
    // Uploads (upload_responder.cpp): a PUT into the upload folder, and a
    // HEAD there, which also tells how many bytes of the name have arrived.
    void Upload(Connection& connection, const ResponsePlan& plan);
    // The classic listing's form, posted with files.
    void UploadForm(Connection& connection, const ResponsePlan& plan);
    void UploadOffset(Connection& connection, const ResponsePlan& plan,
                      const ParsedRequest& request);

  private:
    // What a listing of the plan's folder may show, copied for its worker.
    ListingRules Rules(const ResponsePlan& plan) const;
    Parts parts_;
    std::shared_ptr<const PreparedPages> pages_;
    std::chrono::milliseconds pace_{300};
    // New with every set of pages, so that no tag of an earlier run (whose
    // generations counted from the start again) matches a page of this one.
    std::uint64_t pagesStamp_ = 0;
    // Built-in resources with their validators, by the prepared answer they
    // were made from; made on first use for the current pages.
    struct ValidatedResource {
        std::string headers;
        std::shared_ptr<const std::string> body;
        CacheHeaders cache;
    };
    std::unordered_map<const std::string*, ValidatedResource> resources_;
    // The other prepared answers, split into header block and body.
    struct PreparedAnswer {
        std::string headers;
        std::shared_ptr<const std::string> body;
    };
    std::unordered_map<const std::string*, PreparedAnswer> prepared_;
    // urlPath: a listing's own address; the upload folder's classic page
    // gets the upload form.
    void SendListingPage(Connection& connection, std::shared_ptr<const std::string> page,
                         const std::string& etag, const ParsedRequest& request,
                         const std::string& urlPath = {});
    // Archives (zip_responder.cpp): the CRC-32s of files already sent, so
    // that a resumed archive need not read them again.
    void SendZip(Connection& connection, std::shared_ptr<const ZipLayout> layout,
                 const std::string& name, const ResponsePlan& plan);
    void StartZip(Connection& connection, std::shared_ptr<const ZipLayout> layout,
                  std::string headers, std::uint64_t first, std::uint64_t end, int status,
                  std::vector<std::optional<std::uint32_t>> crcs, const std::string& name);
    std::shared_ptr<ZipCrcCache> zipCrcs_ = std::make_shared<ZipCrcCache>();
    // Names (folder and name) with an upload under way: one at a time each.
    std::unordered_set<std::string> uploadsUnderWay_;
    // Work that comes back later finds the responders gone through this.
    std::shared_ptr<Responders*> self_ = std::make_shared<Responders*>(this);
};

}  // namespace tarnbrook
