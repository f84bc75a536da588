// The main window's router side with a scripted router: the URL list's
// look-up entry, the owner's choice to open the port, its status line and
// the Internet entry, and the mapping removed at stop and at exit.
#include <gtest/gtest.h>

#include <chrono>

#include "shell/main_window_state.h"
#include "tests/reach/scripted_router.h"
#include "tests/shell/fake_desktop.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

using testing::FakeDesktop;
using testing::ScriptedRouter;
using testing::TempFolder;

class MainWindowRouterTest : public ::testing::Test {
  protected:
    MainWindowRouterTest() {
        ServerOptions options;
        options.programFolder = home_.Path();
        state_ = std::make_unique<MainWindowState>(loop_, desktop_, options, [] {
            return LocalAddresses{{"192.168.0.2"}, "192.168.0.2", {{"2001:db8::1", false}}};
        });
        // The 3600-second lease comes back in the router's map call.
        state_->SetRouter(std::make_unique<ScriptedRouter>(script_), std::chrono::seconds(3600));
        state_->SetHooks({[this] { ++listChanges_; }, nullptr, [this] { ++routerChanges_; }});
        state_->SetFolderBox(share_.Path());
    }

    void Start() {
        port_ = testing::FreePort();
        state_->SetPortBox(std::to_string(port_));
        state_->StartStop();
        ASSERT_TRUE(state_->Running());
    }

    // Turns the loop in 20 ms steps until pred holds or five seconds pass, then returns pred's
    // last value for the caller to assert.
    template <typename Pred>
    bool RunUntil(Pred pred) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!pred() && std::chrono::steady_clock::now() < deadline) loop_.RunOnce(20);
        return pred();
    }

    std::string Suffix() const { return ":" + std::to_string(port_); }

    TempFolder home_;
    TempFolder share_;
    EventLoop loop_;
    FakeDesktop desktop_;
    std::shared_ptr<ScriptedRouter::Script> script_ = std::make_shared<ScriptedRouter::Script>();
    int listChanges_ = 0;
    int routerChanges_ = 0;
    int port_ = 0;
    std::unique_ptr<MainWindowState> state_;
};

TEST_F(MainWindowRouterTest, TheLastEntryAsksTheRouterAndOpensNoPage) {
    Start();
    const auto& entries = state_->AddressEntries();
    ASSERT_EQ(entries.back(), kRouterLookupEntry);
    EXPECT_EQ(entries[1], "http://[2001:db8::1]" + Suffix());
    desktop_.opened.clear();
    state_->SelectAddress(entries.size() - 1);
    state_->SelectAddress(entries.size() - 1);  // a second click while it asks: one question
    ASSERT_TRUE(RunUntil([&] { return !desktop_.messages.empty(); }));
    // One more turn, so that a second question, had the double click caused one, would be recorded
    // before the count is checked.
    loop_.RunOnce(100);
    EXPECT_TRUE(desktop_.opened.empty());
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_EQ(desktop_.messages[0].icon, MessageIcon::Information);
    // The message carries the address the script reports together with the carrier-grade NAT note,
    // and the same text becomes LookupText.
    EXPECT_NE(desktop_.messages[0].text.find("100.64.7.7"), std::string::npos);
    EXPECT_NE(desktop_.messages[0].text.find("carrier-grade NAT"), std::string::npos);
    EXPECT_EQ(state_->LookupText(), desktop_.messages[0].text);
    EXPECT_EQ(script_->Calls(), std::vector<std::string>{"lookup"});
}

TEST_F(MainWindowRouterTest, NothingIsMappedWithoutTheOwnersChoice) {
    Start();
    // A stop and a second start, still without SetOpenPort, make no router call at all.
    state_->StartStop();
    Start();
    loop_.RunOnce(100);
    EXPECT_TRUE(script_->Calls().empty());
    EXPECT_EQ(state_->PortMappingText(), "");
}

TEST_F(MainWindowRouterTest, ChosenPortIsMappedAtStartJoinsTheListAndIsRemovedAtStop) {
    state_->SetOpenPort(true);
    EXPECT_TRUE(script_->Calls().empty());  // not before the service runs
    Start();
    EXPECT_EQ(state_->PortMappingText(),
              "Asking the router to open port " + std::to_string(port_) + " ...");
    // The list grows from four entries to five once the mapping answer arrives, with the Internet
    // entry after the IPv6 one and before localhost.
    ASSERT_TRUE(RunUntil([&] { return state_->AddressEntries().size() == 5; }));
    const std::string internet = "http://203.0.113.7" + Suffix() + " (Internet)";
    EXPECT_EQ(state_->AddressEntries(),
              (std::vector<std::string>{"http://192.168.0.2" + Suffix() + " (local URL)",
                                        "http://[2001:db8::1]" + Suffix(), internet,
                                        "http://localhost" + Suffix() + " (this computer only)",
                                        std::string(kRouterLookupEntry)}));
    EXPECT_EQ(state_->PortMappingText(), "Port " + std::to_string(port_) +
                                             " is open on the router (UPnP): http://203.0.113.7" +
                                             Suffix() + "/");
    // The asking state and the open state each raised the router hook.
    EXPECT_GE(routerChanges_, 2);
    EXPECT_EQ(script_->Calls(), std::vector<std::string>{"map " + std::to_string(port_) + " 3600"});

    // Stopping sends unmap. Once it is answered, the status reads closed and the Internet entry is
    // gone.
    state_->StartStop();
    ASSERT_TRUE(RunUntil([&] { return script_->Calls().size() == 2; }));
    EXPECT_EQ(script_->Calls().back(), "unmap");
    ASSERT_TRUE(RunUntil([&] {
        return state_->PortMappingText() ==
               "Port " + std::to_string(port_) + " is closed on the router again.";
    }));
    EXPECT_EQ(
        std::count(state_->AddressEntries().begin(), state_->AddressEntries().end(), internet), 0);
}

TEST_F(MainWindowRouterTest, ChoosingWhileRunningMapsAndUnchoosingRemoves) {
    Start();
    state_->SetOpenPort(true);
    ASSERT_TRUE(RunUntil([&] { return script_->Calls().size() == 1; }));
    state_->SetOpenPort(false);
    ASSERT_TRUE(RunUntil([&] { return script_->Calls().size() == 2; }));
    EXPECT_EQ(script_->Calls().back(), "unmap");
    // Unchoosing removes the mapping without stopping the service.
    EXPECT_TRUE(state_->Running());
}

TEST_F(MainWindowRouterTest, ARefusalIsShownWithTheRoutersReasonAndNoInternetEntry) {
    script_->outcome = MappingAnswer::Outcome::Refused;
    state_->SetOpenPort(true);
    Start();
    // The entries are captured right after the start and must be the same after the refusal, so no
    // Internet entry was added.
    const auto entries = state_->AddressEntries();
    ASSERT_TRUE(
        RunUntil([&] { return state_->PortMappingText().find("refused") != std::string::npos; }));
    EXPECT_EQ(state_->PortMappingText(), "The router (UPnP) refused to open port " +
                                             std::to_string(port_) +
                                             ": error 718 (ConflictInMappingEntry).");
    EXPECT_EQ(state_->AddressEntries(), entries);
}

TEST_F(MainWindowRouterTest, TheExitSequenceRemovesTheMappingBeforeItReturns) {
    state_->SetOpenPort(true);
    Start();
    ASSERT_TRUE(RunUntil([&] { return script_->Calls().size() == 1; }));
    // There is no loop turn between Exit and the check, so the unmap must already have been sent
    // when Exit returned.
    state_->Exit();
    EXPECT_EQ(script_->Calls().back(), "unmap");
}

}  // namespace
}  // namespace tarnbrook
