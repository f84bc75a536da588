// The main window's logic apart from its widgets: the server it drives, the
// owner's actions (start and stop, folder choice, URL list, help, exit), the
// status and counter texts of the 500 ms ticks and the tray's flash and
// balloon. The window shows this state and forwards the owner's actions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reach/router_session.h"
#include "server/file_server.h"
#include "shell/address_list.h"
#include "shell/desktop.h"
#include "shell/password_command.h"
#include "shell/tray_state.h"

namespace tarnbrook {

inline constexpr std::string_view kServiceStarted = "Service started.";
inline constexpr std::string_view kServiceStopped = "Service stopped.";
inline constexpr std::string_view kExitQuestion = "Do you want to exit?";
inline constexpr std::string_view kFolderChooserTitle = "Please select a disk or a directory.";
// What the password dialog says above its box.
inline constexpr std::string_view kPasswordNotice =
    "Visitors must give this password to open the share (any user name). Leave it empty to "
    "remove the password.\n\nOver plain HTTP the password crosses the network readable by "
    "anyone on the way: put the share behind HTTPS as the README's section \"Behind HTTPS (a "
    "reverse proxy)\" shows.";

// A byte count in digit groups, then " (bytes)": 1234567 -> "1,234,567 (bytes)".
std::string FormatByteCount(std::uint64_t bytes, std::string_view groupSeparator);
// "12 requests on 3 connections": kept connections carry many requests.
std::string FormatTraffic(std::uint64_t requests, std::uint64_t connections);

// A counter's text that stays short enough for its label: FormatByteCount
// below 10^8 bytes, then three digits and a unit, "100 MB", "10.7 GB" up to
// "18.4 EB".
// The decimal mark is "," where digits are grouped with ".".
std::string FormatCounter(std::uint64_t bytes, std::string_view groupSeparator);
// The chooser's starting folder: a trailing "/" dropped, except from "/".
std::string ChooserStartFolder(std::string_view folderBox);

class MainWindowState : public OwnerInterface {
  public:
    using AddressSource = std::function<LocalAddresses()>;
    // Whether a port could be listened on now.
    using PortProbe = std::function<bool(std::uint16_t)>;
    // Told when the URL list was refilled and when a flash starts.
    struct Hooks {
        std::function<void()> addressesChanged;
        std::function<void()> flashStarted;
        // The router's look-up or the port mapping's status changed.
        std::function<void()> routerChanged = nullptr;
    };

    MainWindowState(EventLoop& loop, Desktop& desktop, ServerOptions options,
                    AddressSource addresses = DiscoverLocalAddresses);

    FileServer& Server() { return server_; }
    const FileServer& Server() const { return server_; }
    // The desktop the windows opened from here use too.
    Desktop& OwnerDesktop() { return desktop_; }
    void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    // The locale's digit group separator for the counters.
    void SetGroupSeparator(std::string separator) { groupSeparator_ = std::move(separator); }
    // How the port offered after a failed start is found free; a real probe by default.
    void SetPortProbe(PortProbe probe) { isFree_ = std::move(probe); }

    // The port and folder boxes.
    const std::string& PortBox() const { return server_.PortBox; }
    const std::string& FolderBox() const { return server_.FolderBox; }
    void SetPortBox(std::string text) { server_.PortBox = std::move(text); }
    void SetFolderBox(std::string text) { server_.FolderBox = std::move(text); }
    // The page set visitors see: applies at once, saved to fileshare.ini at exit.
    PageStyle PageStyleChoice() const { return server_.Settings().Style; }
    void SetPageStyle(PageStyle style) { server_.SetPageStyle(style); }

    // Links in the share that lead outside it: followed or left out, at once
    // (the running service included), saved to fileshare.ini at exit.
    bool FollowsOutsideLinks() const { return server_.FollowsOutsideLinks(); }
    void SetFollowOutsideLinks(bool on) { server_.SetFollowOutsideLinks(on); }

    // Uploads: visitors may send files into a folder inside the share. On
    // at once (the folder made when missing), saved to fileshare.ini at exit.
    bool UploadsOn() const { return !server_.Settings().UploadFolder.empty(); }
    // The folder as the owner reads it: "<share>/Uploads".
    std::string UploadFolderText() const;
    // Turns uploads on into folder (relative to the share, or a path inside
    // it; "Uploads" by default) or off; false, with why, when it cannot be.
    bool SetUploads(bool on, std::string_view folder, std::string* why);

    // Start/Stop (F2): stops a running service, else starts it with its checks.
    void StartStop();
    bool Running() const { return server_.ServiceRunning(); }
    // The folder button (F5).
    void PickSharedFolder();
    // The password dialog: a new password (empty: none) goes to fileshare.ini
    // as its hash and counts for the running service at once.
    bool HasPassword() const { return !server_.Settings().PasswordHash.empty(); }
    PasswordChange SetSharePassword(std::string_view password);
    // The exit question (F8); true when the owner answers Yes.
    bool ConfirmExit();
    // The exit sequence's server part; runs once, later calls do nothing.
    void Exit();
    bool Exited() const { return exited_; }

    void ShowHelp();

    // The router in front of this computer (the real one by default); a
    // mapping is made for lease and renewed at half of it.
    void SetRouter(std::unique_ptr<Router> router,
                   std::chrono::seconds lease = kDefaultMappingLease);
    // The owner's choice to open the service's port on the router: while the
    // service runs the port is mapped, and it is removed at stop and at exit.
    // The choice lasts for this run of the program.
    void SetOpenPort(bool open);
    bool OpenPortChosen() const { return openPort_; }
    // The mapping's status line; "" before the owner chose it.
    const std::string& PortMappingText() const { return mappingText_; }
    // The last look-up's answer; "" before the first.
    const std::string& LookupText() const { return lookupText_; }

    // The URL list: refilled at every start.
    const std::vector<std::string>& AddressEntries() const { return entries_; }
    std::optional<std::size_t> SelectedAddress() const { return selected_; }
    // The owner picked an entry: its URL opens, or the router look-up starts
    // and its answer is shown in a message.
    void SelectAddress(std::size_t index);

    // Timer1: the status text and, while running, the listener watchdog.
    void StatusTick();
    // Timer2: the sent and received totals.
    void CounterTick();
    const std::string& StatusText() const { return status_; }
    const std::string& SentText() const { return sent_; }
    const std::string& ReceivedText() const { return received_; }
    // The whole counts in digit groups, for when the texts are shortened.
    std::string SentBytesText() const;
    std::string ReceivedBytesText() const;
    // The requests answered and the connections that carried them.
    std::string TrafficText() const;

    TrayFlash& Flash() { return flash_; }
    TrayBalloon& Balloon() { return balloon_; }

    // The owner's answer to a failed start: for a port that is busy, needs
    // privileges or is no port, one Yes starts on the nearest free port from
    // 1024 up; other failures are shown.
    void PresentStartResult(StartResult result);
    void FillAddressList(std::string_view port);
    void FlashIcon() override;

  private:
    void OpenAddressEntry(std::size_t index);
    void OpenRouterPort();
    void LookedUp(const RouterLookup& lookup);
    void MappingChanged(const MappingAnswer& answer);

    Desktop& desktop_;
    AddressSource addressSource_;
    PortProbe isFree_;
    Hooks hooks_;
    std::string groupSeparator_ = ",";
    std::vector<std::string> localAddresses_;  // of the last lookup that found any
    std::vector<std::string> entries_;
    std::optional<std::size_t> selected_;
    std::string status_{kServiceStopped};
    std::string sent_;
    std::string received_;
    TrayFlash flash_;
    TrayBalloon balloon_;
    bool exited_ = false;
    EventLoop& loop_;
    bool openPort_ = false;
    std::string mappingText_;
    std::string lookupText_;
    // Gone after the exit sequence.
    std::unique_ptr<RouterSession> router_;
    FileServer server_;  // last: it may call the owner from its first event on
};

}  // namespace tarnbrook
