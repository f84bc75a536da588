// The file-sharing server: settings, the service, connection slots, request
// reading and routing, and paced downloads. One object holds all of the
// program's server state; it lives on the event loop's thread.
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
#include "server/connection_table.h"
#include "server/listing_cache.h"
#include "server/request_text.h"
#include "server/server_settings.h"

namespace tarnbrook {

// What the owner sees and answers. The desktop window shows message boxes
// and flashes its tray icon; the windowless mode prints.
class OwnerInterface {
  public:
    virtual ~OwnerInterface() = default;
    virtual void ShowError(std::string_view message) = 0;
    virtual bool AskYesNo(std::string_view question) = 0;
    // The share's addresses, refreshed at every service start.
    virtual void FillAddressList(std::string_view port) = 0;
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
    // The length of one second for the idle sweep; shortened only by tests.
    std::chrono::milliseconds sweepSecond{1000};
    unsigned scanThreads = 2;
    PluginTiming pluginTiming;
};

class FileServer {
  public:
    FileServer(EventLoop& loop, OwnerInterface& owner, ServerOptions options);
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;
    ~FileServer();

    // The port and folder boxes: filled at launch, read by StartService.
    std::string PortBox;
    std::string FolderBox;

    // Start and stop as the owner asks for them; StartService returns whether
    // the service runs afterwards.
    bool StartService();
    void StopService();
    // The folder button while the service runs: the next requests are served
    // from the new folder at once (a trailing "/" is added when missing).
    void SetSharedRoot(std::string folder);
    // The plug-in manager's Apply: resident plug-ins end, the list is read anew.
    void ReloadPluginList();
    const PluginList& Plugins() const { return plugins_.Plugins(); }
    // The exit sequence: a running service is stopped, fileshare.ini written.
    void Exit();

    bool ServiceRunning() const { return serviceRunning_; }
    const ServerSettings& Settings() const { return settings_; }
    std::uint64_t BytesSentTotal() const { return bytesSentTotal_; }
    std::uint64_t BytesReceivedTotal() const { return bytesReceivedTotal_; }
    // The status tick's check: a listener in its error state is closed and
    // listens again. Returns true when it had failed.
    bool ListenerWatchdog();
    const ConnectionTable& Connections() const { return table_; }
    const std::string& ProgramFolder() const { return options_.programFolder; }

  private:
    struct ConnectionSlot {
        bool InUse = false;
        std::unique_ptr<TcpConnection> socket;
        int SendBusy = 0;
        std::uint64_t generation = 0;  // tells connections on one slot number apart
        std::string received;          // request bytes until the header block ends
        enum class Reading { Request, Ignored, Done } reading = Reading::Request;
        std::string address;
        std::string method;
        std::string target;
        int status = 0;  // of the answer, for the access line; 0: none yet
        std::uint64_t bytesSent = 0;
    };
    struct Download {
        int slot = 0;
        bool TransferActive = true;
        std::string DownloadPath;
        std::uint64_t NextReadPosition = 0;  // offset of the next chunk
        std::uint64_t BytesRemaining = 0;
        std::unique_ptr<Timer> DownloadTimer;  // none when unpaced
    };

    // Service (file_server.cpp).
    bool ProbePort();
    void ToggleService();
    bool StartListening();
    void StopListening();
    void PreparePages();
    std::chrono::milliseconds DownloadInterval() const;

    // Slots and socket events (connection_slots.cpp).
    void AcceptConnection();
    void ReleaseSlot(int slot);
    void SweepIdleConnections();
    void OnSendComplete(int slot, std::uint64_t generation);
    void OnError(int slot, std::uint64_t generation);
    ConnectionSlot* Live(int slot, std::uint64_t generation);

    // Requests (request_reader.cpp, router.cpp).
    void OnDataArrival(int slot, std::uint64_t generation, std::string_view bytes);
    void ReadRequest(int slot, std::string_view text);
    void RouteRequest(int slot, const ParsedRequest& request);
    void SendAnswer(int slot, std::string answer, int status);
    void ServeFile(int slot, const std::string& local, const std::optional<RangeRequest>& range);
    // size: the regular file's size as already looked up, nothing when it is none.
    void ServeFile(int slot, const std::string& local, std::optional<std::uint64_t> size,
                   const std::optional<RangeRequest>& range);
    bool FileMayBeServed(const std::string& local) const;
    void RunPlugin(int slot, const PluginRequest& plugin, const std::optional<RangeRequest>& range);
    void SendPluginsListing(int slot, const std::string& urlPath);
    void SendListing(int slot, std::string folder, std::string urlPath);
    void SendPage(int slot, std::shared_ptr<const std::string> page);

    // Downloads (download.cpp).
    void StartDownload(int slot, const std::string& path, std::uint64_t size,
                       const std::optional<RangeRequest>& range);
    void DownloadTick(std::uint64_t generation);
    void FinishDownload(std::uint64_t generation);
    void ApplyDownloadPace();

    EventLoop& loop_;
    OwnerInterface& owner_;
    ServerOptions options_;
    ServerSettings settings_;
    MimeTypes mimeTypes_;
    bool serviceRunning_ = false;
    std::unique_ptr<TcpListener> listener_;
    std::vector<ConnectionSlot> slots_;  // 0 is the listener's number
    ConnectionTable table_;
    std::unordered_map<std::uint64_t, Download> downloads_;  // by connection generation
    std::shared_ptr<const PreparedPages> pages_;
    ListingCache listings_;
    PluginHost plugins_;
    std::uint64_t bytesSentTotal_ = 0;
    std::uint64_t bytesReceivedTotal_ = 0;
    std::uint64_t nextGeneration_ = 1;
    Timer sweepTimer_;
    Timer acceptPause_;  // while accepting fails for want of descriptors
    // Lets work posted back from the scan threads notice that the server is gone.
    std::shared_ptr<FileServer*> self_;
    WorkerPool scanners_;
};

}  // namespace tarnbrook
