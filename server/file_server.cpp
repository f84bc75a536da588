// Launch, exit, and the start and stop of the service.
#include "server/file_server.h"

#include <sys/stat.h>

#include "pages/http_headers.h"
#include "pages/web_resources.h"
#include "platform/atomic_file.h"
#include "server/path_lookup.h"
#include "server/start_checks.h"

namespace tarnbrook {
namespace {

constexpr int kSlotCount = 10000;
constexpr std::chrono::milliseconds kSweepInterval{2000};
// Listing pages kept between requests: up to 32 MiB, none over 8 MiB.
constexpr std::size_t kMaxKeptPage = 8 << 20;
constexpr std::size_t kMaxKeptPages = 32 << 20;

}  // namespace

FileServer::FileServer(EventLoop& loop, OwnerInterface& owner, ServerOptions options)
    : loop_(loop),
      owner_(owner),
      options_(std::move(options)),
      mimeTypes_(MimeTypes::LoadSystem()),
      slots_(kSlotCount + 1),
      listings_(kMaxKeptPage, kMaxKeptPages),
      plugins_(loop, options_.programFolder, options_.pluginTiming),
      sweepTimer_(loop, [this] { SweepIdleConnections(); }),
      acceptPause_(loop,
                   [this] {
                       acceptPause_.Stop();
                       if (listener_) listener_->Resume();
                   }),
      self_(std::make_shared<FileServer*>(this)),
      scanners_(options_.scanThreads) {
    settings_ = LoadServerSettings(options_.programFolder, options_.siteAddress);
    plugins_.LoadPluginList(serviceRunning_);
    if (options_.downloadPace) settings_.DownloadPace = *options_.downloadPace;
    ApplyDownloadPace();
    PortBox = settings_.Port;
    FolderBox = settings_.SharedRoot;
    // The sweep runs from launch to exit, on the (possibly shortened) clock.
    sweepTimer_.Start(kSweepInterval * options_.sweepSecond.count() / 1000);
}

FileServer::~FileServer() {
    if (serviceRunning_) StopListening();
}

bool FileServer::StartService() {
    if (serviceRunning_) return true;
    PortBox = TrimBlanks(PortBox);
    FolderBox = TrimBlanks(FolderBox);
    if (!ProbePort()) return false;
    if (!FolderExists(FolderBox)) {
        owner_.ShowError(FolderNotAccessibleMessage(FolderBox));
        return false;
    }
    settings_.Port = PortBox;
    settings_.SharedRoot = FolderBox;
    if (!settings_.SharedRoot.ends_with('/')) settings_.SharedRoot += '/';
    owner_.FillAddressList(settings_.Port);
    ToggleService();
    return serviceRunning_;
}

void FileServer::StopService() {
    if (serviceRunning_) ToggleService();
}

void FileServer::SetSharedRoot(std::string folder) {
    if (!folder.ends_with('/')) folder += '/';
    settings_.SharedRoot = std::move(folder);
}

void FileServer::ReloadPluginList() {
    plugins_.StopResidentPlugins(serviceRunning_);
    plugins_.LoadPluginList(serviceRunning_);
}

void FileServer::Exit() {
    if (serviceRunning_) {
        plugins_.StopResidentPlugins(serviceRunning_);
        StopListening();
        plugins_.WaitForEndingPlugins();
    }
    serviceRunning_ = false;
    SaveServerSettings(settings_, options_.programFolder);
}

bool FileServer::ProbePort() {
    // The owner may climb a run of busy ports one question at a time.
    for (;;) {
        const long long value = PortBoxValue(PortBox);
        PortBox = std::to_string(value);
        if (PortInRange(value) && ProbeTcpPort(static_cast<std::uint16_t>(value))) return true;
        if (!owner_.AskYesNo(PortBusyQuestion(PortBox))) return false;
        PortBox = std::to_string(value + 1);
    }
}

void FileServer::ToggleService() {
    table_.ClearConnectionTable();
    if (serviceRunning_) {
        plugins_.StopResidentPlugins(serviceRunning_);
        serviceRunning_ = false;
        StopListening();
        return;
    }
    serviceRunning_ = true;
    StartListening();
    PreparePages();
    plugins_.LoadPluginList(serviceRunning_);
}

bool FileServer::StartListening() {
    const long long port = PortBoxValue(settings_.Port);
    std::optional<UniqueFd> fd;
    if (PortInRange(port)) fd = ListenOnPort(static_cast<std::uint16_t>(port));
    if (!fd) {
        serviceRunning_ = false;
        owner_.ShowError(kCannotStartService);
        PortBox = std::to_string(port + 1);
        return false;
    }
    listener_ =
        std::make_unique<TcpListener>(loop_, std::move(*fd), [this] { AcceptConnection(); });
    return true;
}

bool FileServer::ListenerWatchdog() {
    if (!serviceRunning_ || (listener_ && !listener_->Failed())) return false;
    listener_.reset();
    const long long port = PortBoxValue(settings_.Port);
    if (auto fd = ListenOnPort(static_cast<std::uint16_t>(port))) {
        listener_ =
            std::make_unique<TcpListener>(loop_, std::move(*fd), [this] { AcceptConnection(); });
    }
    return true;
}

void FileServer::StopListening() {
    listener_.reset();
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        if (slots_[slot].InUse) ReleaseSlot(slot);
    }
    // Paced downloads notice at their next tick and end there.
    for (auto& [generation, download] : downloads_) download.TransferActive = false;
    table_.ClearConnectionTable();
}

void FileServer::PreparePages() {
    // The owner's web.css replaces the built-in style sheet; only a regular
    // file counts, and one that cannot be read leaves the built-in sheet.
    std::string styleSheet(BuiltinStyleSheet());
    const std::string ownCss = options_.programFolder + "web.css";
    if (RegularFileSize(ownCss)) {
        if (auto text = ReadWholeFile(ownCss)) styleSheet = std::move(*text);
    }
    listings_ = ListingCache(kMaxKeptPage, kMaxKeptPages);  // pages of the last run
    pages_ = std::make_shared<const PreparedPages>(
        tarnbrook::PreparePages(settings_.Frame, styleSheet, FormatHttpDate()));
}

std::chrono::milliseconds FileServer::DownloadInterval() const {
    return std::chrono::milliseconds(std::max(1, settings_.DownloadPace * 50));
}

}  // namespace tarnbrook
