// Launch, exit, and the start and stop of the service.
#include "server/file_server.h"

#include <cerrno>
#include <cstdlib>

#include "pages/http_headers.h"
#include "pages/web_resources.h"
#include "platform/atomic_file.h"
#include "server/path_lookup.h"
#include "server/private_files.h"
#include "server/router.h"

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
      // Without the system's database every file is a plain download.
      mimeTypes_(MimeTypes::Load().ValueOr(MimeTypes())),
      slots_(kSlotCount + 1),
      listings_(kMaxKeptPage, kMaxKeptPages),
      plugins_(loop, options_.programFolder, options_.pluginTiming),
      sweepTimer_(loop, [this] { SweepIdleConnections(); }),
      acceptPause_(loop,
                   [this] {
                       acceptPause_.Stop();
                       if (listener_) listener_->Resume();
                   }),
      responders_({loop, settings_, mimeTypes_, listings_, scanners_, plugins_, privateAreas_}),
      scanners_(options_.scanThreads) {
    settings_ = LoadServerSettings(options_.programFolder, options_.siteAddress);
    // Folders are read for the case-blind search on the worker threads.
    names_.LeaveBuildingToCaller(true);
    plugins_.LoadPluginList(serviceRunning_);
    // A plug-in folder copied in while the program runs is served without a restart.
    plugins_.WatchPluginsFolder([this] { ReloadPluginList(); });
    RemoveStaleProgramTemporaries(options_.programFolder, plugins_.Plugins());
    FindPrivateFolders();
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

StartResult FileServer::StartService() {
    if (serviceRunning_) return StartResult::Started;
    PortBox = std::string(TrimBlanks(PortBox));
    FolderBox = std::string(TrimBlanks(FolderBox));
    const long long port = PortBoxValue(PortBox);
    PortBox = std::to_string(port);
    if (!PortInRange(port)) return StartResult::PortInUse;
    if (auto probe = ProbeTcpPort(static_cast<std::uint16_t>(port)); !probe) {
        return probe.Error().code == EACCES ? StartResult::PortNeedsPrivileges
                                            : StartResult::PortInUse;
    }
    if (!FolderExists(FolderBox)) return StartResult::FolderMissing;
    settings_.Port = PortBox;
    settings_.SharedRoot = FolderBox;
    if (!settings_.SharedRoot.ends_with('/')) settings_.SharedRoot += '/';

    table_.ClearConnectionTable();
    const StartResult listening = StartListening();
    if (listening != StartResult::Started) {
        PortBox = std::to_string(port + 1);
        return listening;
    }
    serviceRunning_ = true;
    PreparePages();
    plugins_.LoadPluginList(serviceRunning_);
    FindPrivateFolders();
    return StartResult::Started;
}

void FileServer::StopService() {
    if (!serviceRunning_) return;
    table_.ClearConnectionTable();
    plugins_.StopResidentPlugins(serviceRunning_);
    serviceRunning_ = false;
    StopListening();
}

void FileServer::SetSharedRoot(std::string folder) {
    if (!folder.ends_with('/')) folder += '/';
    settings_.SharedRoot = std::move(folder);
    FindPrivateFolders();
}

void FileServer::ReloadPluginList() {
    plugins_.StopResidentPlugins(serviceRunning_);
    plugins_.LoadPluginList(serviceRunning_);
    FindPrivateFolders();
}

void FileServer::FindPrivateFolders() {
    privateAreas_ = FindPrivateAreas(plugins_);
    std::unique_ptr<char, decltype(&std::free)> share(
        ::realpath(settings_.SharedRoot.c_str(), nullptr), &std::free);
    if (!share) {
        shareHoldsPrivateFiles_ = true;  // unknown: check every path
        return;
    }
    const std::string root = std::string(share.get()) + "/";
    auto inside = [&](const std::string& folder) {
        return !folder.empty() && (folder + "/").starts_with(root);
    };
    shareHoldsPrivateFiles_ =
        inside(privateAreas_.programFolder) || inside(privateAreas_.pluginsFolder);
}

void FileServer::Exit() {
    if (serviceRunning_) {
        plugins_.StopResidentPlugins(serviceRunning_);
        StopListening();
        plugins_.WaitForEndingPlugins();
    }
    serviceRunning_ = false;
    // A settings file that cannot be written leaves the last one as it was.
    static_cast<void>(SaveServerSettings(settings_, options_.programFolder));
}

StartResult FileServer::StartListening() {
    const long long port = PortBoxValue(settings_.Port);
    if (!PortInRange(port)) return StartResult::CannotListen;
    auto fd = ListenOnPort(static_cast<std::uint16_t>(port));
    if (!fd) return StartResult::CannotListen;
    listener_ =
        std::make_unique<TcpListener>(loop_, std::move(*fd), [this] { AcceptConnection(); });
    return StartResult::Started;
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
    CloseAllConnections();
    table_.ClearConnectionTable();
}

void FileServer::PreparePages() {
    // The owner's web.css replaces the built-in style sheet; only a regular
    // file counts, and one that cannot be read leaves the built-in sheet.
    std::string styleSheet(BuiltinStyleSheet());
    const std::string ownCss = options_.programFolder + "web.css";
    if (RegularFileSize(ownCss)) {
        if (auto text = ReadFile(ownCss)) styleSheet = std::move(*text);
    }
    listings_ = ListingCache(kMaxKeptPage, kMaxKeptPages);  // pages of the last run
    responders_.SetPages(std::make_shared<const PreparedPages>(
        tarnbrook::PreparePages(settings_.Frame, styleSheet, FormatHttpDate())));
}

std::chrono::milliseconds FileServer::DownloadInterval() const {
    if (settings_.DownloadPace <= 0) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(settings_.DownloadPace * 50);
}

void FileServer::ApplyDownloadPace() {
    responders_.SetPace(DownloadInterval());
    for (Slot& slot : slots_) {
        if (slot.pacer && DownloadInterval().count() > 0)
            slot.pacer->SetInterval(DownloadInterval());
    }
}

RouteInputs FileServer::CurrentRouteInputs() {
    return RouteInputs{plugins_, settings_.SharedRoot, responders_.Prepared(),
                       &names_,  &privateAreas_,       shareHoldsPrivateFiles_};
}

void FileServer::Respond(Connection& connection, const ParsedRequest& request) {
    PlanAndRespond(connection, request, 0);
}

void FileServer::PlanAndRespond(Connection& connection, const ParsedRequest& request, int attempt) {
    const ResponsePlan plan = PlanResponse(request, CurrentRouteInputs());
    if (plan.kind == ResponsePlan::Kind::IndexFolder) {
        IndexThenRespond(connection, request, plan.local, attempt);
        return;
    }
    responders_.Respond(connection, plan);
}

void FileServer::IndexThenRespond(Connection& connection, const ParsedRequest& request,
                                  const std::string& folder, int attempt) {
    // A folder that keeps changing while it is read is read here after all.
    constexpr int kAttemptsOffThread = 3;
    if (attempt >= kAttemptsOffThread) {
        names_.LeaveBuildingToCaller(false);
        Respond(connection, request);
        names_.LeaveBuildingToCaller(true);
        return;
    }
    auto& waiters = indexWaiters_[folder];
    waiters.push_back({connection.Handle(), request, attempt});
    if (waiters.size() > 1) return;  // its index is being built already
    const std::uint64_t build = names_.BeginBuild(folder);
    if (build == 0) {
        // Not watchable: it is searched where it is, as before.
        auto waiting = std::move(indexWaiters_[folder]);
        indexWaiters_.erase(folder);
        for (IndexWaiter& w : waiting) {
            if (Connection* c = w.connection.Get())
                IndexThenRespond(*c, w.request, folder, kAttemptsOffThread);
        }
        return;
    }
    std::weak_ptr<FileServer*> self = self_;
    scanners_.Submit([this, self, &loop = loop_, folder, build] {
        auto names = FolderNameIndex::ReadNames(folder);
        loop.Post([this, self, folder, build, names = std::move(names)]() mutable {
            if (self.expired()) return;
            names_.FinishBuild(folder, build, std::move(names));
            auto waiting = std::move(indexWaiters_[folder]);
            indexWaiters_.erase(folder);
            for (IndexWaiter& w : waiting) {
                if (Connection* c = w.connection.Get())
                    PlanAndRespond(*c, w.request, w.attempt + 1);
            }
        });
    });
}

}  // namespace tarnbrook
