// The service: settings, start and stop, the slot table of connections, the
// idle sweep and the counters. It holds the connections; the router plans
// each answer and the responders carry it out. One object holds all of the
// program's server state; it lives on the event loop's thread and asks the
// owner nothing: starting returns a result for the window or `serve` to show.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pages/templates.h"
#include "platform/event_loop.h"
#include "platform/mime_types.h"
#include "platform/tcp_socket.h"
#include "platform/worker_pool.h"
#include "plugins/plugin_host.h"
#include "server/connection.h"
#include "server/connection_table.h"
#include "server/password/access_guard.h"
#include "server/password/failed_attempts.h"
#include "server/responders.h"
#include "server/router.h"
#include "server/server_settings.h"
#include "server/share/folder_name_index.h"
#include "server/share/listing_cache.h"
#include "server/start_checks.h"
#include "server/tls/certificate_watch.h"
#include "server/tls/tls_context.h"
#include "server/uploads/upload_area.h"

namespace tarnbrook {

// What the owner is told while the service runs: notices only.
class OwnerInterface {
  public:
    virtual ~OwnerInterface() = default;
    // A download started or ended.
    virtual void FlashIcon() {}
    // One line per answered request.
    virtual void AccessLine(std::string_view line) { (void)line; }
};

struct ServerOptions {
    std::string programFolder;  // ends with "/"
    std::string siteAddress;
    // Overrides DownloadPace when set (0: unpaced).
    std::optional<int> downloadPace;
    // Overrides TrustedProxy for this run when set (not written to fileshare.ini).
    std::optional<std::string> trustedProxy;
    // Follows links that lead outside the share for this run, whatever
    // FollowOutsideLinks says (not written to fileshare.ini).
    bool followOutsideLinks = false;
    // The length of one second for the idle sweep; shortened only by tests.
    std::chrono::milliseconds sweepSecond{1000};
    unsigned scanThreads = 2;
    PluginTiming pluginTiming;
};

// HTTPS on the service's port: the TLS settings with the pair in use, and the
// files the pair came from, watched for a renewal.
struct HttpsSetup {
    TlsContext context;
    CertificateWatch watch;
};

class FileServer : private ConnectionServices {
  public:
    FileServer(EventLoop& loop, OwnerInterface& owner, ServerOptions options);
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;
    ~FileServer() override;

    // The port and folder boxes: filled at launch, read by StartService.
    std::string PortBox;
    std::string FolderBox;

    // Starts with the boxes' port and folder (trimmed, the port box
    // rewritten as the number it reads as). Anything but Started leaves the
    // service stopped; StartFailureText says why in the owner's words.
    StartResult StartService();
    void StopService();
    // The folder button while the service runs: the next requests are served
    // from the new folder at once (a trailing "/" is added when missing).
    void SetSharedRoot(std::string folder);
    // A new share password (its hash; empty: none) for the running service
    // and fileshare.ini; credentials that verified before count no more.
    Result<void> SetPasswordHash(std::string hash);
    // The page set, served at once when the service runs; fileshare.ini keeps it at exit.
    void SetPageStyle(PageStyle style) {
        settings_.Style = style;
        if (serviceRunning_) PreparePages();
    }
    // Where visitors' uploads land (a folder inside the share; empty: off),
    // at once and in fileshare.ini at exit.
    void SetUploadFolder(std::string folder);
    // Whether links that lead outside the share are followed: at once, and
    // in fileshare.ini at exit.
    bool FollowsOutsideLinks() const {
        return options_.followOutsideLinks || settings_.FollowOutsideLinks;
    }
    void SetFollowOutsideLinks(bool on);
    // The upload folder as found (links resolved), when uploads are on.
    const std::optional<UploadArea>& Uploads() const { return uploadArea_; }
    // The plug-in manager's Apply: resident plug-ins end, the list is read anew.
    void ReloadPluginList();
    const PluginList& Plugins() const { return plugins_.Plugins(); }
    // The exit sequence: a running service is stopped, fileshare.ini written.
    void Exit();

    // From now on the port speaks HTTPS too: a connection that opens with a
    // TLS handshake is served over TLS, and a plain HTTP request is sent to
    // the same address over https (308) before anything else is looked at,
    // so no password ever crosses the network readable. A renewal of the
    // pair's files on disk is taken for new connections.
    void UseHttps(HttpsSetup setup) { https_.emplace(std::move(setup)); }
    bool ServesHttps() const { return https_.has_value(); }

    bool ServiceRunning() const { return serviceRunning_; }
    const ServerSettings& Settings() const { return settings_; }
    std::uint64_t BytesSentTotal() const { return bytesSentTotal_; }
    std::uint64_t BytesReceivedTotal() const { return bytesReceivedTotal_; }
    // Answered requests and accepted connections: on kept connections one
    // connection carries many requests.
    std::uint64_t RequestsAnswered() const { return requestsAnswered_; }
    std::uint64_t ConnectionsAccepted() const { return connectionsAccepted_; }
    // The status tick's check: a listener in its error state is closed and
    // listens again. Returns true when it had failed.
    bool ListenerWatchdog();
    const ConnectionTable& Connections() const { return table_; }
    const std::string& ProgramFolder() const { return options_.programFolder; }

  private:
    struct Slot {
        std::shared_ptr<Connection> connection;
        std::unique_ptr<Timer> pacer;    // while a paced download runs
        std::unique_ptr<Timer> refusal;  // while a refused password's answer waits
        // With HTTPS on: the connection spoke plain HTTP, and the address and
        // port it reached (for the redirect when its request names no host).
        bool plainHttp = false;
        std::string localAuthority;
    };

    // ConnectionServices.
    void Respond(Connection& connection, const ParsedRequest& request) override;
    void StartPacer(Connection& connection, std::chrono::milliseconds interval) override;
    void StopPacer(Connection& connection) override;
    void SetRemark(Connection& connection, std::string_view remark) override;
    void RequestRead(Connection& connection) override;
    void Progressed(Connection& connection) override;
    void DownloadStartedOrEnded() override { owner_.FlashIcon(); }
    void CountReceived(std::uint64_t bytes) override { bytesReceivedTotal_ += bytes; }
    void CountSent(std::uint64_t bytes) override { bytesSentTotal_ += bytes; }  // wraps at 2^64
    void Closed(Connection& connection) override;
    void AnswerEnded(Connection& connection) override;
    void WaitingForRequest(Connection& connection) override;
    void RequestBegun(Connection& connection) override;

    // Service (file_server.cpp).
    StartResult StartListening();
    void StopListening();
    void PreparePages();
    std::chrono::milliseconds DownloadInterval() const;
    void ApplyDownloadPace();
    // The program's own folders with links resolved, whether the share holds
    // them, and the share's boundary: found again whenever the share, the
    // plug-ins or the choice of links change.
    void FindPrivateFolders();
    // A whole upload: the owner is told (tray, access line, a running monitor).
    void UploadArrived(const UploadNotice& notice);
    // Removes partial uploads no visitor came back to, on a worker.
    void SweepStaleUploads();
    // Indexes a folder's names on a worker thread, then plans the requests
    // that waited for it again.
    void IndexThenRespond(Connection& connection, const ParsedRequest& request,
                          const std::string& folder, int attempt);
    // Plans the request; one that needs a folder indexed first waits for it.
    void PlanAndRespond(Connection& connection, const ParsedRequest& request, int attempt);
    RouteInputs CurrentRouteInputs();

    // The share password and a trusted proxy (access_guard wiring in
    // file_server.cpp).
    const std::string& TrustedProxy() const;
    bool FromTrustedProxy(std::string_view peerAddress) const;
    // Takes the client address a trusted proxy forwarded; false when that
    // address is over its limit and has been answered.
    bool AdmitForwardedClient(Connection& connection);
    // Answers once the request's credentials are known good; the slow hash
    // runs on a worker thread.
    void CheckPasswordThenRespond(Connection& connection, const ParsedRequest& request);
    // The 401 answer; a wrong password (counted) waits as its address's
    // failures say.
    void RefusePassword(Connection& connection, bool counted);

    // The slot table (connection_slots.cpp).
    void AcceptConnection();
    // The slot a newcomer from the address takes, after giving up a waiting
    // or stalled connection where the limits ask for it; 0 when none.
    int FreeSlotFor(const std::string& peerAddress);
    void SweepIdleConnections();
    // Takes a renewed certificate pair from disk for new connections.
    void CheckCertificateRenewal();
    void CloseAllConnections();

    EventLoop& loop_;
    OwnerInterface& owner_;
    ServerOptions options_;
    ServerSettings settings_;
    MimeTypes mimeTypes_;
    bool serviceRunning_ = false;
    std::unique_ptr<TcpListener> listener_;
    std::vector<Slot> slots_;  // 0 is the listener's number
    ConnectionTable table_;
    ListingCache listings_;
    FolderNameIndex names_;
    PrivateAreas privateAreas_;
    ShareBoundary boundary_;  // found with the private folders
    struct IndexWaiter {
        ConnectionHandle connection;
        ParsedRequest request;
        int attempt = 0;
    };
    std::unordered_map<std::string, std::vector<IndexWaiter>> indexWaiters_;  // by folder
    // Work posted back from the worker threads finds the server gone through this.
    std::shared_ptr<FileServer*> self_ = std::make_shared<FileServer*>(this);
    bool shareHoldsPrivateFiles_ = true;
    PluginHost plugins_;
    FailedAttempts failedAttempts_;
    VerifiedCredentials verifiedCredentials_;
    std::uint64_t bytesSentTotal_ = 0;
    std::uint64_t bytesReceivedTotal_ = 0;
    std::uint64_t requestsAnswered_ = 0;
    std::uint64_t connectionsAccepted_ = 0;
    Timer sweepTimer_;
    Timer acceptPause_;  // while accepting fails for want of descriptors
    Timer uploadSweep_;
    std::optional<UploadArea> uploadArea_;
    std::optional<HttpsSetup> https_;
    // The pool is joined before the responders go, so no scan outlives them.
    Responders responders_;
    WorkerPool scanners_;
    WorkerPool uploadWriters_;
};

}  // namespace tarnbrook
