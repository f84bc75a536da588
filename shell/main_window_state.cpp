#include "shell/main_window_state.h"

#include <array>
#include <cstdio>

#include "platform/tcp_socket.h"
#include "server/path_lookup.h"
#include "shell/site_pages.h"

namespace tarnbrook {

std::string FormatByteCount(std::uint64_t bytes, std::string_view groupSeparator) {
    const std::string digits = std::to_string(bytes);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += groupSeparator;
        text += digits[i];
    }
    return text + " (bytes)";
}

std::string FormatCounter(std::uint64_t bytes, std::string_view groupSeparator) {
    // Nine digits with their groups no longer fit the received counter's label.
    constexpr std::uint64_t kMillion = 1000000;
    if (bytes < 100 * kMillion) return FormatByteCount(bytes, groupSeparator);
    constexpr std::array<const char*, 5> kUnits = {"MB", "GB", "TB", "PB", "EB"};
    std::size_t unit = 0;
    double value = static_cast<double>(bytes) / static_cast<double>(kMillion);
    // 999.5 would print as "1000": the next unit then reads "1.00".
    while (value >= 999.5 && unit + 1 < kUnits.size()) {
        value /= 1000;
        ++unit;
    }
    const int decimals = value < 9.995 ? 2 : value < 99.95 ? 1 : 0;
    char number[32];
    std::snprintf(number, sizeof number, "%.*f", decimals, value);
    std::string text = number;
    if (groupSeparator == ".") {
        if (const auto dot = text.find('.'); dot != std::string::npos) text[dot] = ',';
    }
    return text + " " + kUnits[unit];
}

std::string ChooserStartFolder(std::string_view folderBox) {
    std::string folder(folderBox);
    if (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    return folder;
}

MainWindowState::MainWindowState(EventLoop& loop, Desktop& desktop, ServerOptions options,
                                 AddressSource addresses)
    : desktop_(desktop),
      siteAddress_(options.siteAddress),
      addressSource_(std::move(addresses)),
      isFree_([](std::uint16_t port) { return ProbeTcpPort(port).HasValue(); }),
      server_(loop, *this, std::move(options)) {
    CounterTick();
}

void MainWindowState::StartStop() {
    if (server_.ServiceRunning()) {
        server_.StopService();
    } else {
        PresentStartResult(server_.StartService());
    }
}

void MainWindowState::PresentStartResult(StartResult result) {
    for (;;) {
        switch (result) {
            case StartResult::Started:
                FillAddressList(server_.Settings().Port);
                return;
            case StartResult::PortInUse:
            case StartResult::PortNeedsPrivileges: {
                // One answer moves to a free port: busy ones are never asked about in turn.
                const auto offered = NearestFreePort(PortBoxValue(server_.PortBox) + 1, isFree_);
                if (!offered) {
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
    if (!FolderExists(chosen)) {
        desktop_.ShowMessage(MessageIcon::Error, "Error", "Can not read " + chosen);
        return;
    }
    server_.FolderBox = chosen;
    // While the service runs, the next requests come from the new folder.
    if (server_.ServiceRunning()) server_.SetSharedRoot(chosen);
}

bool MainWindowState::ConfirmExit() {
    return desktop_.AskYesNo(kProgramTitle, kExitQuestion);
}

void MainWindowState::Exit() {
    if (exited_) return;
    exited_ = true;
    server_.Exit();
}

void MainWindowState::ShowHelp() {
    desktop_.OpenFile(HelpIndexPath(server_.ProgramFolder()));
}

void MainWindowState::OpenSitePage(std::string_view page) {
    desktop_.OpenUrl(SitePageUrl(siteAddress_, page));
}

void MainWindowState::SelectAddress(std::size_t index) {
    if (index >= entries_.size()) return;
    selected_ = index;
    OpenAddressEntry(index);
}

void MainWindowState::OpenAddressEntry(std::size_t index) {
    if (entries_[index] == kCheckAddressEntry) {
        OpenSitePage(kMyAddressPage);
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
                                server_.Settings().SelectFirstAddress);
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
