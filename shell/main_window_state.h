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

#include "server/file_server.h"
#include "shell/address_list.h"
#include "shell/desktop.h"
#include "shell/tray_state.h"

namespace tarnbrook {

inline constexpr std::string_view kServiceStarted = "Service started.";
inline constexpr std::string_view kServiceStopped = "Service stopped.";
inline constexpr std::string_view kExitQuestion = "Do you want to exit?";
inline constexpr std::string_view kFolderChooserTitle = "Please select a disk or a directory.";

// A byte count in digit groups, then " (bytes)": 1234567 -> "1,234,567 (bytes)".
std::string FormatByteCount(std::uint64_t bytes, std::string_view groupSeparator);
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
    };

    MainWindowState(EventLoop& loop, Desktop& desktop, ServerOptions options,
                    AddressSource addresses = DiscoverLocalAddresses);

    FileServer& Server() { return server_; }
    const FileServer& Server() const { return server_; }
    const std::string& SiteAddress() const { return siteAddress_; }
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

    // Start/Stop (F2): stops a running service, else starts it with its checks.
    void StartStop();
    bool Running() const { return server_.ServiceRunning(); }
    // The folder button (F5).
    void PickSharedFolder();
    // The exit question (F8); true when the owner answers Yes.
    bool ConfirmExit();
    // The exit sequence's server part; runs once, later calls do nothing.
    void Exit();
    bool Exited() const { return exited_; }

    void ShowHelp();
    // Opens a page of the vendor's site ("" for the home page).
    void OpenSitePage(std::string_view page);

    // The URL list: refilled at every start.
    const std::vector<std::string>& AddressEntries() const { return entries_; }
    std::optional<std::size_t> SelectedAddress() const { return selected_; }
    // The owner picked an entry: its URL, or the address-check page, opens.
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

    Desktop& desktop_;
    std::string siteAddress_;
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
    FileServer server_;  // last: it may call the owner from its first event on
};

}  // namespace tarnbrook
