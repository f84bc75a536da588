// The responders: each carries out one kind of answer plan on a connection
// (built-in resources, redirects, not found, listings, downloads, plug-in
// answers). Answers that take time (a folder scan, a plug-in run) come back
// later through the connection's handle and are dropped when it has gone.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "pages/templates.h"
#include "platform/event_loop.h"
#include "platform/mime_types.h"
#include "platform/worker_pool.h"
#include "plugins/plugin_host.h"
#include "server/connection.h"
#include "server/listing_cache.h"
#include "server/private_files.h"
#include "server/router.h"
#include "server/server_settings.h"

namespace tarnbrook {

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
    };
    explicit Responders(Parts parts) : parts_(parts) {}
    Responders(const Responders&) = delete;
    Responders& operator=(const Responders&) = delete;

    // The pages of the running service (none while it is stopped).
    void SetPages(std::shared_ptr<const PreparedPages> pages) { pages_ = std::move(pages); }
    bool Prepared() const { return pages_ != nullptr; }
    // The pace of downloads: 0 sends each chunk as soon as the last one has gone.
    void SetPace(std::chrono::milliseconds pace) { pace_ = pace; }
    std::chrono::milliseconds Pace() const { return pace_; }

    void Respond(Connection& connection, const ResponsePlan& plan);

    // Prepared answers (responders.cpp).
    void NotFound(Connection& connection);
    void Prepared(Connection& connection, const std::string& answer, int status);
    // Listings (listing_responder.cpp).
    void Listing(Connection& connection, const ResponsePlan& plan);
    void PluginsListing(Connection& connection, const std::string& urlPath);
    // Downloads (download_responder.cpp): the file at a path, or one already
    // opened for this request.
    void File(Connection& connection, const std::string& local,
              const std::optional<RangeRequest>& range);
    void OpenedFile(Connection& connection, UniqueFd file, const std::string& name,
                    const std::optional<RangeRequest>& range);
    // Plug-in answers (plugin_responder.cpp).
    void Plugin(Connection& connection, const ResponsePlan& plan);

  private:
    Parts parts_;
    std::shared_ptr<const PreparedPages> pages_;
    std::chrono::milliseconds pace_{300};
    // Work that comes back later finds the responders gone through this.
    std::shared_ptr<Responders*> self_ = std::make_shared<Responders*>(this);
};

}  // namespace tarnbrook
