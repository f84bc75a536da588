/*
 * The model behind the owner's window: it owns the server and a router session, turns the server's
 * counts into label text, and reports to the owner through Desktop dialogs and the hooks_
 * callbacks. A start runs a loop that may offer free ports until the service starts or the owner
 * declines. Once the service has started, it fills the URL list and maps the port when the owner
 * asked for that. The router's answers come back through RouterSession hooks and update the
 * mapping text and the internet entry of the list. The window's timers drive StatusTick and
 * CounterTick.
 */
#include "shell/main_window_state.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/tcp_socket.h"
#include "reach/reach_status.h"
#include "server/share/path_lookup.h"
#include "shell/site_pages.h"

namespace tarnbrook {

// A separator goes before each digit whose count of remaining digits is a multiple of three. For
// example, 1234567 with "," becomes "1,234,567 (bytes)".
std::string FormatByteCount(std::uint64_t bytes, std::string_view groupSeparator) {
    const std::string digits = std::to_string(bytes);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += groupSeparator;
        text += digits[i];
    }
    return text + " (bytes)";
}

std::string FormatTraffic(std::uint64_t requests, std::uint64_t connections) {
    return std::to_string(requests) + (requests == 1 ? " request on " : " requests on ") +
           std::to_string(connections) + (connections == 1 ? " connection" : " connections");
}

std::string FormatCounter(std::uint64_t bytes, std::string_view groupSeparator) {
    // Nine digits with their groups no longer fit the received counter's label.
    constexpr std::uint64_t kMillion = 1000000;
    // 99,999,999 still shows as bytes. 123,456,789 is 123.46 in millions, which gets no decimals
    // and reads "123 MB".
    if (bytes < 100 * kMillion) return FormatByteCount(bytes, groupSeparator);
    constexpr std::array<const char*, 5> kUnits = {"MB", "GB", "TB", "PB", "EB"};
    std::size_t unit = 0;
    double value = static_cast<double>(bytes) / static_cast<double>(kMillion);
    // 999.5 would print as "1000": the next unit then reads "1.00".
    while (value >= 999.5 && unit + 1 < kUnits.size()) {
        value /= 1000;
        ++unit;
    }
    // The thresholds match printf's rounding: 9.996 would print "10.00" with two decimals, so it
    // gets one and reads "10.0".
    const int decimals = value < 9.995 ? 2 : value < 99.95 ? 1 : 0;
    char number[32];
    std::snprintf(number, sizeof number, "%.*f", decimals, value);
    std::string text = number;
    // When groups are separated by ".", the decimal mark becomes ",".
    if (groupSeparator == ".") {
        if (const auto dot = text.find('.'); dot != std::string::npos) text[dot] = ',';
    }
    return text + " " + kUnits[unit];
}

std::string ChooserStartFolder(std::string_view folderBox) {
    std::string folder(folderBox);
    // "/a/b/" becomes "/a/b", while "/" alone is kept.
    if (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    return folder;
}

MainWindowState::MainWindowState(EventLoop& loop, Desktop& desktop, ServerOptions options,
                                 AddressSource addresses)
    : desktop_(desktop),
      addressSource_(std::move(addresses)),
      isFree_([](std::uint16_t port) { return ProbeTcpPort(port).HasValue(); }),
      loop_(loop),
      server_(loop, *this, std::move(options)) {
    // The counter texts are filled before the window's first paint reads them.
    CounterTick();
    SetRouter(std::make_unique<RouterClient>());
}

void MainWindowState::SetRouter(std::unique_ptr<Router> router, std::chrono::seconds lease) {
    // Replacing router_ discards the old session. The hooks capture this object, which must
    // outlive the session.
    router_ = std::make_unique<RouterSession>(loop_, std::move(router), lease);
    router_->SetHooks({[this](const RouterLookup& lookup) { LookedUp(lookup); },
                       [this](const MappingAnswer& answer) { MappingChanged(answer); }});
}

void MainWindowState::SetOpenPort(bool open) {
    openPort_ = open;
    if (open) {
        // Checking the box while the service runs maps the port at once. Otherwise the mapping
        // waits for a successful start.
        if (server_.ServiceRunning()) OpenRouterPort();
    } else if (router_ && router_->WantedPort()) {
        router_->ClosePort();
    }
}

void MainWindowState::OpenRouterPort() {
    const long long port = PortBoxValue(server_.Settings().Port);
    // Returning early for a port that is already wanted avoids asking the router again on a
    // repeated start or toggle.
    if (!router_ || !PortInRange(port) || router_->WantedPort() == port) return;
    router_->OpenPort(static_cast<std::uint16_t>(port));
    mappingText_ = MappingPendingText(static_cast<std::uint16_t>(port));
    if (hooks_.routerChanged) hooks_.routerChanged();
}

void MainWindowState::LookedUp(const RouterLookup& lookup) {
    lookupText_ = LookupStatusText(lookup);
    if (hooks_.routerChanged) hooks_.routerChanged();
    desktop_.ShowMessage(MessageIcon::Information, kProgramTitle, lookupText_);
}

void MainWindowState::MappingChanged(const MappingAnswer& answer) {
    mappingText_ = MappingStatusText(answer);
    // The list is touched only once it has been filled after a start.
    if (!entries_.empty()) {
        AddressListPlan plan{std::move(entries_), selected_};
        SetInternetEntry(plan, InternetEntry(answer));
        entries_ = std::move(plan.entries);
        selected_ = plan.selected;
        if (hooks_.addressesChanged) hooks_.addressesChanged();
    }
    if (hooks_.routerChanged) hooks_.routerChanged();
}

void MainWindowState::StartStop() {
    if (server_.ServiceRunning()) {
        server_.StopService();
        if (router_) router_->ClosePort();
    } else {
        PresentStartResult(server_.StartService());
    }
}

void MainWindowState::PresentStartResult(StartResult result) {
    // Accepting an offered port restarts the service and checks the new result. For example: 8080
    // is busy, 8081 is offered, the owner says yes, the port box becomes "8081", and if that fails
    // too the search goes on from 8082.
    for (;;) {
        switch (result) {
            case StartResult::Started:
                FillAddressList(server_.Settings().Port);
                if (openPort_) OpenRouterPort();
                return;
            case StartResult::PortInUse:
            case StartResult::PortNeedsPrivileges: {
                // One answer moves to a free port: busy ones are never asked about in turn.
                const auto offered = NearestFreePort(PortBoxValue(server_.PortBox) + 1, isFree_);
                if (!offered) {
                    // Only a busy port that is in range gets the short cannot-start message. A
                    // port outside the range or one needing privileges gets the detailed text.
                    const bool busy = result == StartResult::PortInUse &&
                                      PortInRange(PortBoxValue(server_.PortBox));
                    desktop_.ShowMessage(
                        MessageIcon::Error, kProgramTitle,
                        busy ? std::string(kCannotStartService)
                             : StartFailureText(result, server_.PortBox, server_.FolderBox));
                    return;
                }
                const std::string text =
                    StartFailureText(result, server_.PortBox, server_.FolderBox, offered);
                if (!desktop_.AskYesNo(kProgramTitle, text)) return;
                server_.PortBox = std::to_string(*offered);
                result = server_.StartService();
                continue;
            }
            case StartResult::FolderMissing:
            case StartResult::CannotListen:
                desktop_.ShowMessage(MessageIcon::Error, kProgramTitle,
                                     StartFailureText(result, server_.PortBox, server_.FolderBox));
                return;
        }
    }
}

void MainWindowState::PickSharedFolder() {
    const std::string chosen =
        desktop_.ChooseFolder(kFolderChooserTitle, ChooserStartFolder(server_.FolderBox));
    if (chosen.empty()) return;
    // An empty choice is a cancel. A folder that does not exist is refused and the box keeps its
    // value.
    if (!FolderExists(chosen)) {
        desktop_.ShowMessage(MessageIcon::Error, "Error", "Can not read " + chosen);
        return;
    }
    server_.FolderBox = chosen;
    // While the service runs, the next requests come from the new folder.
    if (server_.ServiceRunning()) server_.SetSharedRoot(chosen);
}

PasswordChange MainWindowState::SetSharePassword(std::string_view password) {
    ServerSettings changed = server_.Settings();
    // A copy of the settings is changed. Only a set or removed hash is stored, and a failure to
    // store it is reported as Failed.
    PasswordChange change = ChangeSharePassword(changed, password);
    if (change == PasswordChange::Set || change == PasswordChange::Removed) {
        if (!server_.SetPasswordHash(changed.PasswordHash)) change = PasswordChange::Failed;
    }
    return change;
}

std::string MainWindowState::UploadFolderText() const {
    // Stopped, the share is the one the folder box names.
    std::string share =
        server_.ServiceRunning() ? server_.Settings().SharedRoot : server_.FolderBox;
    // For example, with the share "/srv/share" and uploads off this reads "/srv/share/Uploads". An
    // absolute upload folder is returned as it is.
    if (!share.ends_with('/')) share += '/';
    std::string folder = UploadsOn() ? server_.Settings().UploadFolder : "Uploads";
    if (folder.starts_with('/')) return folder;
    if (folder.ends_with('/')) folder.pop_back();
    return share + folder;
}

bool MainWindowState::SetUploads(bool on, std::string_view folder, std::string* why) {
    if (!on) {
        server_.SetUploadFolder({});
        return true;
    }
    std::string share =
        server_.ServiceRunning() ? server_.Settings().SharedRoot : server_.FolderBox;
    if (!share.ends_with('/')) share += '/';
    const auto real =
        PrepareUploadFolder(folder.empty() ? "Uploads" : std::string(folder), share, why);
    if (!real) return false;
    // Kept relative to the share, so that it follows the share when that moves.
    std::unique_ptr<char, decltype(&std::free)> realShare(::realpath(share.c_str(), nullptr),
                                                          &std::free);
    std::string kept = *real;
    if (realShare && kept.starts_with(std::string(realShare.get()) + "/"))
        kept = kept.substr(std::string(realShare.get()).size() + 1);
    server_.SetUploadFolder(kept.empty() ? *real : kept);
    return true;
}

bool MainWindowState::ConfirmExit() {
    return desktop_.AskYesNo(kProgramTitle, kExitQuestion);
}

void MainWindowState::Exit() {
    // Repeated calls do nothing, so closeEvent and any other caller run the sequence once.
    if (exited_) return;
    exited_ = true;
    server_.Exit();
    // Waits for the router to remove the mapping: the program ends next.
    router_.reset();
}

void MainWindowState::ShowHelp() {
    desktop_.OpenFile(HelpIndexPath(server_.ProgramFolder()));
}

void MainWindowState::SelectAddress(std::size_t index) {
    if (index >= entries_.size()) return;
    selected_ = index;
    OpenAddressEntry(index);
}

void MainWindowState::OpenAddressEntry(std::size_t index) {
    // The lookup entry starts a router question, and any other entry opens its URL in the browser.
    if (entries_[index] == kRouterLookupEntry) {
        // One question at a time; the answer comes as a message.
        if (router_ && !router_->LookingUp()) router_->LookUp();
    } else {
        desktop_.OpenUrl(UrlOfEntry(entries_[index]));
    }
}

void MainWindowState::StatusTick() {
    status_ = server_.ServiceRunning() ? kServiceStarted : kServiceStopped;
    if (server_.ServiceRunning()) server_.ListenerWatchdog();
}

void MainWindowState::CounterTick() {
    sent_ = FormatCounter(server_.BytesSentTotal(), groupSeparator_);
    received_ = FormatCounter(server_.BytesReceivedTotal(), groupSeparator_);
}

std::string MainWindowState::TrafficText() const {
    return FormatTraffic(server_.RequestsAnswered(), server_.ConnectionsAccepted());
}

std::string MainWindowState::SentBytesText() const {
    return FormatByteCount(server_.BytesSentTotal(), groupSeparator_);
}

std::string MainWindowState::ReceivedBytesText() const {
    return FormatByteCount(server_.BytesReceivedTotal(), groupSeparator_);
}

void MainWindowState::FillAddressList(std::string_view port) {
    LocalAddresses found = addressSource_();
    // A lookup that finds nothing keeps the addresses of the last one.
    if (!found.addresses.empty()) localAddresses_ = std::move(found.addresses);
    auto plan = PlanAddressList(localAddresses_, found.primary, port,
                                server_.Settings().SelectFirstAddress, found.ipv6);
    entries_ = std::move(plan.entries);
    selected_ = plan.selected;
    if (hooks_.addressesChanged) hooks_.addressesChanged();
    // One page at most: the entry left selected.
    if (selected_) OpenAddressEntry(*selected_);
}

void MainWindowState::FlashIcon() {
    flash_.Flash();
    if (hooks_.flashStarted) hooks_.flashStarted();
}

}  // namespace tarnbrook
