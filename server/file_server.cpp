// Launch, exit, and the start and stop of the service.
#include "server/file_server.h"

#include <cerrno>
#include <cstdlib>

#include "pages/http_headers.h"
#include "pages/web_resources.h"
#include "platform/atomic_file.h"
#include "server/http/forwarded_for.h"
#include "server/router.h"
#include "server/share/path_lookup.h"
#include "server/share/private_files.h"
#include "server/tls/https_redirect.h"
#include "server/uploads/upload_folder.h"
#include "server/uploads/upload_notice.h"

namespace tarnbrook {
namespace {

// Partial uploads untouched this long are given up, looked for this often.
constexpr std::chrono::seconds kStaleUpload{3600};
constexpr std::chrono::minutes kUploadSweepInterval{5};
// Writers of uploads: each drains its own queue in turn.
constexpr unsigned kUploadWriters = 4;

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
      uploadSweep_(loop, [this] { SweepStaleUploads(); }),
      responders_({loop, settings_, mimeTypes_, listings_, scanners_, plugins_, privateAreas_,
                   boundary_, uploadArea_, uploadWriters_,
                   [this](const UploadNotice& notice) { UploadArrived(notice); }}),
      scanners_(options_.scanThreads),
      uploadWriters_(kUploadWriters) {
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
    // A password set with `tarnbrook password` meanwhile counts from this start.
    settings_.PasswordHash =
        LoadServerSettings(options_.programFolder, options_.siteAddress).PasswordHash;
    verifiedCredentials_.Clear();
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
    SweepStaleUploads();
    uploadSweep_.Start(kUploadSweepInterval);
    return StartResult::Started;
}

void FileServer::StopService() {
    if (!serviceRunning_) return;
    table_.ClearConnectionTable();
    plugins_.StopResidentPlugins(serviceRunning_);
    serviceRunning_ = false;
    uploadSweep_.Stop();
    StopListening();
}

void FileServer::SetSharedRoot(std::string folder) {
    if (!folder.ends_with('/')) folder += '/';
    settings_.SharedRoot = std::move(folder);
    FindPrivateFolders();
}

Result<void> FileServer::SetPasswordHash(std::string hash) {
    settings_.PasswordHash = hash;
    verifiedCredentials_.Clear();
    // Only the password changes in the file; the rest is written at exit.
    ServerSettings stored = LoadServerSettings(options_.programFolder, options_.siteAddress);
    stored.PasswordHash = std::move(hash);
    return SaveServerSettings(stored, options_.programFolder);
}

void FileServer::SetUploadFolder(std::string folder) {
    settings_.UploadFolder = std::move(folder);
    FindPrivateFolders();
}

void FileServer::SetFollowOutsideLinks(bool on) {
    settings_.FollowOutsideLinks = on;
    FindPrivateFolders();
}

void FileServer::UploadArrived(const UploadNotice& notice) {
    owner_.FlashIcon();
    // The channel may be busy for a moment: handed over off the event thread.
    scanners_.Submit([address = notice.address,
                      text = UploadNoticeText(notice.name, notice.size, notice.folderUrl)] {
        TellMonitorOfUpload(address, text);
    });
}

void FileServer::SweepStaleUploads() {
    if (!uploadArea_) return;
    scanners_.Submit([folder = uploadArea_->folder] {
        if (auto uploads = UploadFolder::Open(folder)) uploads->RemoveStalePartials(kStaleUpload);
    });
}

void FileServer::ReloadPluginList() {
    plugins_.StopResidentPlugins(serviceRunning_);
    plugins_.LoadPluginList(serviceRunning_);
    FindPrivateFolders();
}

void FileServer::FindPrivateFolders() {
    privateAreas_ = FindPrivateAreas(plugins_);
    boundary_ = ShareBoundary::ForShare(settings_.SharedRoot, FollowsOutsideLinks());
    std::unique_ptr<char, decltype(&std::free)> share(
        ::realpath(settings_.SharedRoot.c_str(), nullptr), &std::free);
    if (!share) {
        shareHoldsPrivateFiles_ = true;  // unknown: check every path
        uploadArea_.reset();
        return;
    }
    const std::string root = std::string(share.get()) + "/";
    auto inside = [&](const std::string& folder) {
        return !folder.empty() && (folder + "/").starts_with(root);
    };
    shareHoldsPrivateFiles_ =
        inside(privateAreas_.programFolder) || inside(privateAreas_.pluginsFolder);
    uploadArea_ = FindUploadArea(settings_.UploadFolder, settings_.SharedRoot);
}

void FileServer::Exit() {
    if (serviceRunning_) {
        plugins_.StopResidentPlugins(serviceRunning_);
        StopListening();
        plugins_.WaitForEndingPlugins();
    }
    serviceRunning_ = false;
    // The password is the file's own: `tarnbrook password` may have changed
    // it while this program ran.
    settings_.PasswordHash =
        LoadServerSettings(options_.programFolder, options_.siteAddress).PasswordHash;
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
    responders_.SetPages(std::make_shared<const PreparedPages>(tarnbrook::PreparePages(
        settings_.Frame, styleSheet, FormatHttpDate(),
        settings_.Style == PageStyle::Modern ? PageLook::Modern : PageLook::Classic)));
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
    return RouteInputs{plugins_,
                       settings_.SharedRoot,
                       responders_.Prepared(),
                       &names_,
                       &privateAreas_,
                       shareHoldsPrivateFiles_,
                       uploadArea_ ? &*uploadArea_ : nullptr,
                       &boundary_};
}

void FileServer::Respond(Connection& connection, const ParsedRequest& request) {
    if (https_ && slots_[connection.Slot()].plainHttp) {
        // Plain HTTP while HTTPS is on: nothing is looked at, a password least
        // of all; the visitor comes back over https.
        const std::string location =
            HttpsLocation(request.host, slots_[connection.Slot()].localAuthority, request.target);
        connection.SendAnswer(BuildHttpsRedirect(location, FormatHttpDate()), 308);
        return;
    }
    if (!AdmitForwardedClient(connection)) return;
    // Only the built-in style sheet and icons are open to everyone: the
    // 401 page and a browser's password prompt may show them.
    if (!settings_.PasswordHash.empty() && request.outcome != ParsedRequest::Outcome::Refused &&
        PathNeedsPassword(request.path)) {
        CheckPasswordThenRespond(connection, request);
        return;
    }
    PlanAndRespond(connection, request, 0);
}

const std::string& FileServer::TrustedProxy() const {
    return options_.trustedProxy ? *options_.trustedProxy : settings_.TrustedProxy;
}

bool FileServer::FromTrustedProxy(std::string_view peerAddress) const {
    return !TrustedProxy().empty() && SameAddress(peerAddress, TrustedProxy());
}

bool FileServer::AdmitForwardedClient(Connection& connection) {
    if (!connection.ForwardedFor() || !FromTrustedProxy(connection.PeerAddress())) return true;
    // A value that names no address leaves the proxy's own.
    auto client = ForwardedClientAddress(*connection.ForwardedFor());
    if (!client) return true;
    connection.SetClientAddress(*client);
    table_.SetClientAddress(connection.Slot(), *client);
    // The proxy's connections were let in at accept; the client's limit is
    // counted now, this connection included.
    if (table_.CountFromAddress(*client) > settings_.MaxConnectionsPerAddress) {
        connection.SendAnswer(BuildServerBusy(FormatHttpDate()), 503);
        return false;
    }
    return true;
}

void FileServer::CheckPasswordThenRespond(Connection& connection, const ParsedRequest& request) {
    const std::optional<std::string>& authorization = connection.Authorization();
    // A first visit without credentials is asked at once; it guessed nothing.
    if (!authorization) {
        RefusePassword(connection, false);
        return;
    }
    const std::string key = AddressLimitKey(connection.Address());
    if (verifiedCredentials_.Contains(*authorization)) {
        failedAttempts_.RecordSuccess(key);
        PlanAndRespond(connection, request, 0);
        return;
    }
    auto credentials = ParseBasicAuthorization(*authorization);
    if (!credentials) {
        RefusePassword(connection, true);
        return;
    }
    std::weak_ptr<FileServer*> self = self_;
    scanners_.Submit([this, self, &loop = loop_, hash = settings_.PasswordHash,
                      password = std::move(credentials->password), authorization = *authorization,
                      handle = connection.Handle(), request]() mutable {
        const bool good = VerifySharePassword(hash, password);
        loop.Post([this, self, good, hash = std::move(hash),
                   authorization = std::move(authorization), handle = std::move(handle),
                   request = std::move(request)] {
            if (self.expired()) return;
            // A password changed meanwhile: the old one no longer opens the share.
            const bool accepted = good && hash == settings_.PasswordHash;
            if (accepted) verifiedCredentials_.Remember(authorization);
            Connection* connection = handle.Get();
            if (!connection) return;
            if (!accepted) {
                RefusePassword(*connection, true);
                return;
            }
            failedAttempts_.RecordSuccess(AddressLimitKey(connection->Address()));
            PlanAndRespond(*connection, request, 0);
        });
    });
}

void FileServer::RefusePassword(Connection& connection, bool counted) {
    std::chrono::milliseconds delay{0};
    if (counted) {
        connection.SetAccessNote("password refused");
        delay = failedAttempts_.RecordFailure(AddressLimitKey(connection.Address()),
                                              std::chrono::steady_clock::now());
    }
    std::string answer = BuildUnauthorized(ShareRealm(settings_.SharedRoot), FormatHttpDate());
    if (delay.count() == 0) {
        connection.SendAnswer(std::move(answer), 401);
        return;
    }
    // The connection holds its slot while it waits, and counts toward the limits.
    Slot& slot = slots_[connection.Slot()];
    slot.refusal = std::make_unique<Timer>(
        loop_, [this, handle = connection.Handle(), answer = std::move(answer)] {
            Connection* waiting = handle.Get();
            if (!waiting) return;
            // The timer's own tick is running: it is freed at a safe point.
            Slot& own = slots_[waiting->Slot()];
            loop_.Defer([timer = std::shared_ptr<Timer>(std::move(own.refusal))] {});
            waiting->SendAnswer(answer, 401);
        });
    slot.refusal->Start(delay);
}

void FileServer::PlanAndRespond(Connection& connection, const ParsedRequest& request, int attempt) {
    const ResponsePlan plan = PlanResponse(request, CurrentRouteInputs());
    if (plan.kind == ResponsePlan::Kind::IndexFolder) {
        IndexThenRespond(connection, request, plan.local, attempt);
        return;
    }
    responders_.Respond(connection, plan, request);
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
