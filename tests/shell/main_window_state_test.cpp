// The main window's logic with a real server on loopback and a recording
// desktop: start and stop, the start checks' messages, the URL list and the
// one page it opens, the folder choice, the counters and the exit.
#include "shell/main_window_state.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "platform/atomic_file.h"
#include "platform/tcp_socket.h"
#include "tests/reach/scripted_router.h"
#include "tests/shell/fake_desktop.h"
#include "tests/support/free_port.h"
#include "tests/support/result_printing.h"
#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

using testing::FakeDesktop;
using testing::TempFolder;

using testing::FreePort;

TEST(MainWindowTextTest, ByteCountsInDigitGroups) {
    const std::tuple<std::uint64_t, const char*, const char*> cases[] = {
        {0, ",", "0 (bytes)"},
        {999, ",", "999 (bytes)"},
        {1000, ",", "1,000 (bytes)"},
        {1234567, ",", "1,234,567 (bytes)"},
        {1234567, ".", "1.234.567 (bytes)"},
        {18446744073709551615ull, ",", "18,446,744,073,709,551,615 (bytes)"},
    };
    // Digits are grouped in threes from the right with the given separator, and even the largest
    // 64-bit value formats in full.
    for (const auto& [bytes, separator, text] : cases) {
        EXPECT_EQ(FormatByteCount(bytes, separator), text) << bytes;
    }
}

TEST(MainWindowTextTest, CountersStayShortPastAHundredMillionBytes) {
    const std::tuple<std::uint64_t, const char*, const char*> cases[] = {
        {99999999, ",", "99,999,999 (bytes)"},
        {100000000, ",", "100 MB"},
        {999999999, ",", "1.00 GB"},
        {1000000000, ",", "1.00 GB"},
        {10737418240ull, ",", "10.7 GB"},  // 10 GiB
        {10737418240ull, ".", "10,7 GB"},
        {9996000000ull, ",", "10.0 GB"},    // rounds up into the next digit
        {999600000000ull, ",", "1.00 TB"},  // ... and into the next unit
        {123456789012345ull, ",", "123 TB"},
        {18446744073709551615ull, ",", "18.4 EB"},
    };
    // Below 100,000,000 the counter shows the full byte count. From there it shows three
    // significant digits in 1000-based units, using the separator as the decimal mark. 10737418240
    // is 10.737 GB, shown as 10.7 GB. 9996000000 rounds from 9.996 to 10.0 GB, and 999600000000
    // rounds to 1000 GB, which becomes 1.00 TB.
    for (const auto& [bytes, separator, text] : cases) {
        EXPECT_EQ(FormatCounter(bytes, separator), text) << bytes;
    }
}

// Singular words are used for a count of one.
TEST(MainWindowTextTest, TrafficCountsRequestsAndConnectionsApart) {
    const std::tuple<std::uint64_t, std::uint64_t, const char*> cases[] = {
        {0, 0, "0 requests on 0 connections"},
        {1, 1, "1 request on 1 connection"},
        {41, 2, "41 requests on 2 connections"},
    };
    for (const auto& [requests, connections, text] : cases) {
        EXPECT_EQ(FormatTraffic(requests, connections), text);
    }
}

TEST(MainWindowTextTest, ChooserStartsOnTheFolderWithoutItsTrailingSlash) {
    const std::pair<const char*, const char*> cases[] = {
        {"/srv/share/", "/srv/share"}, {"/srv/share", "/srv/share"}, {"/", "/"}, {"", ""}};
    // One trailing slash is dropped unless the folder is the root itself; an empty box gives an
    // empty start.
    for (const auto& [box, start] : cases) EXPECT_EQ(ChooserStartFolder(box), start) << box;
}

class MainWindowStateTest : public ::testing::Test {
  protected:
    MainWindowStateTest() {
        ServerOptions options;
        options.programFolder = home_.Path();
        options.siteAddress = "http://site.example";
        state_ = std::make_unique<MainWindowState>(loop_, desktop_, options, [this] {
            ++lookups_;
            return addresses_;
        });
        // The list-change and flash-start hooks only count their calls.
        state_->SetHooks({[this] { ++listChanges_; }, [this] { ++flashStarts_; }});
        state_->SetFolderBox(share_.Path());
    }

    // Picks a free port, types it into the port box and starts; a failed start ends the test.
    void StartOnFreePort() {
        port_ = FreePort();
        state_->SetPortBox(std::to_string(port_));
        state_->StartStop();
        ASSERT_TRUE(state_->Running());
    }

    TempFolder home_;
    TempFolder share_;
    EventLoop loop_;
    FakeDesktop desktop_;
    LocalAddresses addresses_{{"192.168.0.2", "203.0.113.7"}, "192.168.0.2"};
    int lookups_ = 0;
    int listChanges_ = 0;
    int flashStarts_ = 0;
    int port_ = 0;
    std::unique_ptr<MainWindowState> state_;
};

TEST_F(MainWindowStateTest, StartFillsTheUrlListAndOpensOnlyTheSelectedEntry) {
    StartOnFreePort();
    const std::string suffix = ":" + std::to_string(port_);
    EXPECT_EQ(state_->AddressEntries(),
              (std::vector<std::string>{"http://192.168.0.2" + suffix + " (local URL)",
                                        "http://203.0.113.7" + suffix,
                                        "http://localhost" + suffix + " (this computer only)",
                                        std::string(kRouterLookupEntry)}));
    EXPECT_EQ(state_->SelectedAddress(), 0u);
    // Of the four entries, only the selected first one is opened, and as a URL without its mark.
    // The list hook fires once and no message is shown.
    EXPECT_EQ(desktop_.opened, (std::vector<std::string>{"http://192.168.0.2" + suffix}));
    EXPECT_EQ(listChanges_, 1);
    EXPECT_TRUE(desktop_.messages.empty());
}

TEST_F(MainWindowStateTest, StartStopTogglesAndTheStatusFollowsAtTheNextTick) {
    EXPECT_EQ(state_->StatusText(), kServiceStopped);
    StartOnFreePort();
    // The status text changes only on StatusTick, not on StartStop itself.
    EXPECT_EQ(state_->StatusText(), kServiceStopped);
    state_->StatusTick();
    EXPECT_EQ(state_->StatusText(), kServiceStarted);
    state_->StartStop();
    EXPECT_FALSE(state_->Running());
    state_->StatusTick();
    EXPECT_EQ(state_->StatusText(), kServiceStopped);
    // A second start looks the addresses up again and duplicates nothing.
    state_->StartStop();
    EXPECT_TRUE(state_->Running());
    // A restart looks the addresses up again and rebuilds the list, which still has four entries.
    EXPECT_EQ(lookups_, 2);
    EXPECT_EQ(state_->AddressEntries().size(), 4u);
}

TEST_F(MainWindowStateTest, AFailedLookupKeepsTheAddressesOfTheLastOne) {
    StartOnFreePort();
    state_->StartStop();
    // The second lookup finds no address, yet the list still holds both earlier addresses plus
    // localhost and the lookup entry.
    addresses_ = {{}, "192.168.0.2"};
    state_->StartStop();
    EXPECT_EQ(state_->AddressEntries().size(), 4u);
}

TEST_F(MainWindowStateTest, SingleAddressIsSelectedAndOpenedWithoutItsMark) {
    addresses_ = {{"192.168.0.2"}, "192.168.0.2"};
    StartOnFreePort();
    // The entries are the one address, localhost and the lookup entry.
    ASSERT_EQ(state_->AddressEntries().size(), 3u);
    EXPECT_EQ(state_->SelectedAddress(), 0u);
    EXPECT_EQ(desktop_.opened,
              (std::vector<std::string>{"http://192.168.0.2:" + std::to_string(port_)}));
}

TEST_F(MainWindowStateTest, OwnersSelectionOpensItsUrlOrAsksTheRouter) {
    auto script = std::make_shared<testing::ScriptedRouter::Script>();
    state_->SetRouter(std::make_unique<testing::ScriptedRouter>(script));
    StartOnFreePort();
    desktop_.opened.clear();
    state_->SelectAddress(0);
    state_->SelectAddress(3);
    state_->SelectAddress(7);  // no such entry
    // Waits up to 250 turns of 20 ms for the router's answer message. Only entry 0 opens a page,
    // and entry 3 asks the router once.
    for (int i = 0; i < 250 && desktop_.messages.empty(); ++i) loop_.RunOnce(20);
    EXPECT_EQ(desktop_.opened,
              (std::vector<std::string>{"http://192.168.0.2:" + std::to_string(port_)}));
    EXPECT_EQ(script->Calls(), std::vector<std::string>{"lookup"});
    ASSERT_EQ(desktop_.messages.size(), 1u);
}

TEST_F(MainWindowStateTest, OnlyLoopbackOpensAPageTheServerAnswers) {
    // Only loopback is found, so the first entry is localhost and its URL is the one opened.
    addresses_ = {{"127.0.1.1"}, "127.0.0.1"};
    StartOnFreePort();
    const std::string url = "http://localhost:" + std::to_string(port_);
    EXPECT_EQ(state_->AddressEntries().front(), url + " (this computer only)");
    ASSERT_EQ(desktop_.opened, std::vector<std::string>{url});
    // The server answers the page that was opened.
    UniqueFd client = testing::ConnectToLoopback(port_);
    ASSERT_TRUE(client.Valid());
    const std::string request = "GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) +
                                "\r\nConnection: close\r\n\r\n";
    ::send(client.Get(), request.data(), request.size(), 0);
    std::string answer;
    // Alternates loop turns with non-blocking reads until the blank line ending the header
    // arrives, for at most 200 turns.
    for (int turn = 0; turn < 200 && answer.find("\r\n\r\n") == std::string::npos; ++turn) {
        loop_.RunOnce(20);
        char buf[4096];
        const ssize_t n = ::recv(client.Get(), buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) answer.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
}

TEST_F(MainWindowStateTest, StartChecksSpeakThroughMessageBoxes) {
    state_->SetFolderBox(home_.PathOf("missing"));
    state_->SetPortBox(std::to_string(FreePort()));
    state_->StartStop();
    EXPECT_FALSE(state_->Running());
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_EQ(desktop_.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(desktop_.messages[0].text, home_.PathOf("missing") + " is not accessible.");

    // A busy port: Yes climbs to the next one, which is free.
    desktop_.messages.clear();
    int busy = 0;
    std::optional<UniqueFd> holder;
    // Looks for a port whose neighbour is also free and holds the port itself by listening on it,
    // so that Yes can move to port + 1. It allows up to 20 tries, since a neighbour may be taken
    // and port 65535 has none.
    for (int tries = 0; tries < 20 && !holder; ++tries) {
        busy = FreePort();
        if (busy < 65535 && ProbeTcpPort(static_cast<std::uint16_t>(busy + 1))) {
            if (auto fd = ListenOnPort(static_cast<std::uint16_t>(busy))) holder = std::move(*fd);
        }
    }
    ASSERT_TRUE(holder);
    state_->SetFolderBox(share_.Path());
    // Spaces around the number are accepted.
    state_->SetPortBox(" " + std::to_string(busy) + " ");
    desktop_.answers = {true};
    state_->StartStop();
    EXPECT_TRUE(state_->Running());
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_EQ(desktop_.messages[0].icon, MessageIcon::Question);
    EXPECT_EQ(desktop_.messages[0].title, kProgramTitle);
    EXPECT_EQ(desktop_.messages[0].text,
              "Port number " + std::to_string(busy) +
                  " is being used by other program. Do you want to try another port number?");
    EXPECT_EQ(state_->PortBox(), std::to_string(busy + 1));
}

TEST_F(MainWindowStateTest, APrivilegedPortOffersTheNearestFreeOneFrom1024InOneAnswer) {
    // Root may open any port: the probe stands for an ordinary user's view,
    // where 1024 up to the free port found here are taken.
    const int free = FreePort();
    std::vector<int> probed;
    state_->SetPortProbe([&](std::uint16_t port) {
        probed.push_back(port);
        return port == free;
    });
    state_->SetPortBox("80");
    desktop_.answers = {false};
    // Presents the privileged-port result without a real start attempt, and the search for a free
    // port begins at 1024.
    state_->PresentStartResult(StartResult::PortNeedsPrivileges);
    EXPECT_FALSE(state_->Running());
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_EQ(desktop_.messages[0].icon, MessageIcon::Question);
    EXPECT_EQ(desktop_.messages[0].text,
              "Port number 80 needs privileges on Linux: an ordinary user may open ports from "
              "1024 up. Do you want to start on port " +
                  std::to_string(free) + ", which is free?");
    ASSERT_FALSE(probed.empty());
    EXPECT_EQ(probed.front(), 1024);
    EXPECT_EQ(state_->PortBox(), "80");  // No leaves the box as it was

    desktop_.messages.clear();
    desktop_.answers = {true};
    state_->PresentStartResult(StartResult::PortNeedsPrivileges);
    EXPECT_TRUE(state_->Running());
    EXPECT_EQ(desktop_.messages.size(), 1u);  // one question, one answer
    EXPECT_EQ(state_->PortBox(), std::to_string(free));
    // The accepted port reaches the server's settings as well as the box.
    EXPECT_EQ(state_->Server().Settings().Port, std::to_string(free));
}

TEST_F(MainWindowStateTest, ANumberThatIsNoPortIsNotCalledInUse) {
    const int free = FreePort();
    state_->SetPortProbe([&](std::uint16_t port) { return port == free; });
    // Port 0 gets its own question instead of the busy-port one, and Yes starts on the free port.
    state_->SetPortBox("0");
    desktop_.answers = {true};
    state_->StartStop();
    EXPECT_TRUE(state_->Running());
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_EQ(desktop_.messages[0].text,
              "Port number 0 is not a port number: ports go from 1 to 65535. Do you want to start "
              "on port " +
                  std::to_string(free) + ", which is free?");
    EXPECT_EQ(state_->PortBox(), std::to_string(free));
}

TEST_F(MainWindowStateTest, WithNoFreePortTheOwnerIsToldAndNothingIsAsked) {
    // A probe that never finds a free port leads to an error message and no question, and nothing
    // runs.
    state_->SetPortProbe([](std::uint16_t) { return false; });
    state_->SetPortBox("80");
    state_->PresentStartResult(StartResult::PortNeedsPrivileges);
    EXPECT_FALSE(state_->Running());
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_EQ(desktop_.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(desktop_.messages[0].text,
              "Port number 80 needs privileges on Linux: an ordinary user may open ports from "
              "1024 up. Please type a free port number from 1024 to 65535.");
}

TEST_F(MainWindowStateTest, OneYesSkipsEveryBusyPortInBetween) {
    const int busy = FreePort();
    auto holder = ListenOnPort(static_cast<std::uint16_t>(busy));
    ASSERT_TRUE(holder);
    // Only this port counts as free: the ones between are never asked about.
    const int free = FreePort();
    state_->SetPortProbe([&](std::uint16_t port) { return port == free; });
    state_->SetPortBox(std::to_string(busy));
    desktop_.answers = {true};
    state_->StartStop();
    EXPECT_TRUE(state_->Running());
    ASSERT_EQ(desktop_.messages.size(), 1u);
    // The question names the typed port, and the box jumps straight to the only free port.
    EXPECT_EQ(desktop_.messages[0].text, PortBusyQuestion(std::to_string(busy)));
    EXPECT_EQ(state_->PortBox(), std::to_string(free));
}

TEST_F(MainWindowStateTest, FolderChoiceFillsTheBoxOnlyWithAReadableFolder) {
    state_->SetFolderBox(share_.Path());
    state_->PickSharedFolder();  // cancelled
    EXPECT_EQ(desktop_.chooserTitle, kFolderChooserTitle);
    // The chooser opens under kFolderChooserTitle at the box's folder, without its trailing slash.
    EXPECT_EQ(desktop_.chooserStart, ChooserStartFolder(share_.Path()));
    EXPECT_EQ(state_->FolderBox(), share_.Path());

    // A chosen folder that can't be read gives an Error message and leaves the box as it was.
    desktop_.chosenFolder = home_.PathOf("nowhere");
    state_->PickSharedFolder();
    EXPECT_EQ(state_->FolderBox(), share_.Path());
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_EQ(desktop_.messages[0].title, "Error");
    EXPECT_EQ(desktop_.messages[0].text, "Can not read " + home_.PathOf("nowhere"));

    // MakeFolder returns the new folder's path, which the chooser then hands back.
    desktop_.chosenFolder = home_.MakeFolder("other");
    state_->PickSharedFolder();
    EXPECT_EQ(state_->FolderBox(), home_.PathOf("other"));
}

TEST_F(MainWindowStateTest, FolderChosenWhileRunningIsServedAtOnce) {
    StartOnFreePort();
    desktop_.chosenFolder = home_.MakeFolder("live");
    state_->PickSharedFolder();
    // While running, the chosen folder becomes the server's SharedRoot at once, with a trailing
    // slash added.
    EXPECT_EQ(state_->Server().Settings().SharedRoot, home_.PathOf("live") + "/");
}

TEST_F(MainWindowStateTest, CountersShowTheBytesOfARequest) {
    state_->CounterTick();
    // Before any start both counters show zero bytes.
    EXPECT_EQ(state_->SentText(), "0 (bytes)");
    EXPECT_EQ(state_->ReceivedText(), "0 (bytes)");
    StartOnFreePort();
    UniqueFd client = testing::ConnectToLoopback(port_);
    ASSERT_TRUE(client.Valid());
    const std::string request =
        "GET /nothing-here HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ::send(client.Get(), request.data(), request.size(), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits up to five seconds for the answer to be sent; the counters are read only at
    // CounterTick.
    while (state_->Server().BytesSentTotal() == 0 && std::chrono::steady_clock::now() < deadline) {
        loop_.RunOnce(50);
    }
    state_->CounterTick();
    // The received count is exactly the request's size, formatted the way FormatByteCount does it.
    EXPECT_EQ(state_->ReceivedText(), FormatByteCount(request.size(), ","));
    EXPECT_NE(state_->SentText(), "0 (bytes)");
}

TEST_F(MainWindowStateTest, DownloadEventsStartTheFlash) {
    state_->FlashIcon();
    EXPECT_TRUE(state_->Flash().Running());
    EXPECT_EQ(flashStarts_, 1);
}

TEST_F(MainWindowStateTest, HelpAndExitQuestion) {
    state_->ShowHelp();
    EXPECT_EQ(desktop_.opened,
              (std::vector<std::string>{"file:" + home_.PathOf("help/index.html")}));
    desktop_.answers = {false};
    // A No makes ConfirmExit false, after the exit question was asked under the program title.
    EXPECT_FALSE(state_->ConfirmExit());
    EXPECT_EQ(desktop_.messages.back().text, kExitQuestion);
    EXPECT_EQ(desktop_.messages.back().title, kProgramTitle);
}

TEST_F(MainWindowStateTest, ExitWritesTheStartedValuesOnceAndStopsTheService) {
    StartOnFreePort();
    state_->SetPortBox("9999");  // typed after the start: not kept
    state_->Exit();
    EXPECT_FALSE(state_->Running());
    // Only the port and folder the service started with are written, as CRLF lines. After the file
    // is removed, a second Exit writes nothing more.
    const std::string expected =
        "PortNum=" + std::to_string(port_) + "\r\nRootPath=" + share_.Path() + "\r\n";
    EXPECT_EQ(ReadFile(home_.PathOf("fileshare.ini")), expected);
    std::filesystem::remove(home_.PathOf("fileshare.ini"));
    state_->Exit();
    EXPECT_FALSE(std::filesystem::exists(home_.PathOf("fileshare.ini")));
    // The port is free again after Exit.
    EXPECT_TRUE(ProbeTcpPort(static_cast<std::uint16_t>(port_)));
}

// The whole answer to one request on the running service.
std::string Fetch(EventLoop& loop, int port, const std::string& target) {
    // Returns an empty answer if the connection fails. Otherwise it reads until the server closes
    // (recv returns 0) or five seconds pass, turning the loop between non-blocking reads.
    UniqueFd client = testing::ConnectToLoopback(port);
    if (!client.Valid()) return {};
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ::send(client.Get(), request.data(), request.size(), 0);
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        loop.RunOnce(20);
        char buffer[4096];
        const ssize_t got = ::recv(client.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0) break;
        if (got > 0) answer.append(buffer, static_cast<std::size_t>(got));
    }
    return answer;
}

TEST_F(MainWindowStateTest, PageStyleChosenWhileRunningIsServedAtOnceAndKept) {
    EXPECT_EQ(state_->PageStyleChoice(), PageStyle::Classic);
    StartOnFreePort();
    // The classic page starts with <html> and has no Content-Security-Policy header.
    const std::string classic = Fetch(loop_, port_, "/");
    EXPECT_NE(classic.find("\r\n\r\n<html>"), std::string::npos);
    EXPECT_EQ(classic.find("Content-Security-Policy"), std::string::npos);

    // The style changes on the running server without a restart.
    state_->SetPageStyle(PageStyle::Modern);
    EXPECT_EQ(state_->PageStyleChoice(), PageStyle::Modern);
    const std::string modern = Fetch(loop_, port_, "/");
    EXPECT_NE(modern.find("\r\n\r\n<!DOCTYPE html>"), std::string::npos);
    EXPECT_NE(modern.find("\r\nContent-Security-Policy: default-src 'none'"), std::string::npos);

    state_->Exit();
    // The choice is kept in fileshare.ini on exit.
    EXPECT_NE(ReadFile(home_.PathOf("fileshare.ini"))->find("\r\nPageStyle=modern\r\n"),
              std::string::npos);
}

TEST_F(MainWindowStateTest, OutsideLinksFollowedAtOnceWhenChosenAndKept) {
    TempFolder outside;
    outside.Write("secret.txt", "outside");
    ASSERT_EQ(::symlink(outside.PathOf("secret.txt").c_str(), share_.PathOf("out.txt").c_str()), 0);
    EXPECT_FALSE(state_->FollowsOutsideLinks());
    StartOnFreePort();
    // While links are not followed, the link to a file outside the share answers 404.
    EXPECT_TRUE(Fetch(loop_, port_, "/out.txt").starts_with("HTTP/1.1 404 "));

    state_->SetFollowOutsideLinks(true);
    EXPECT_TRUE(state_->FollowsOutsideLinks());
    const std::string followed = Fetch(loop_, port_, "/out.txt");
    EXPECT_TRUE(followed.starts_with("HTTP/1.1 200 ")) << followed;
    // Once following is chosen, the same request is answered 200 with the outside file's content.
    EXPECT_TRUE(followed.ends_with("\r\n\r\noutside")) << followed;

    state_->Exit();
    EXPECT_NE(ReadFile(home_.PathOf("fileshare.ini"))->find("\r\nFollowOutsideLinks=True\r\n"),
              std::string::npos);
    // The next run starts with the choice.
    EventLoop loop;
    ServerOptions options;
    options.programFolder = home_.Path();
    // A new state on the same program folder reads the saved choice back.
    MainWindowState next(loop, desktop_, options, [] { return LocalAddresses{}; });
    EXPECT_TRUE(next.FollowsOutsideLinks());
}

TEST_F(MainWindowStateTest, PageStyleChosenWhileStoppedCountsFromTheStart) {
    state_->SetPageStyle(PageStyle::Modern);
    // A style set while stopped applies from the start.
    StartOnFreePort();
    EXPECT_NE(Fetch(loop_, port_, "/").find("<!DOCTYPE html>"), std::string::npos);
    state_->SetPageStyle(PageStyle::Classic);
    state_->Exit();
    // Classic is the default: fileshare.ini names no style for it.
    EXPECT_EQ(ReadFile(home_.PathOf("fileshare.ini"))->find("PageStyle"), std::string::npos);
}

}  // namespace
}  // namespace tarnbrook
