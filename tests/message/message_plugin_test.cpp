/*
 * Drives RunMessagePlugin end to end against a temporary runtime folder: the fixture opens a
 * WindowDirectory there, fakes program start by recording the requested path and optionally
 * running onStart_, and captures printed text in out_. Tests register server, service or monitor
 * window titles with Hold to stand in for running programs, then read the answer from include.tbk
 * in the program folder and the pending record from the channel in the runtime folder. Whether a
 * server title is held decides between printing About and writing an answer; whether a monitor
 * title is held decides whether a program is started.
 */
#include "message/message_plugin.h"

#include "channel/class_file_map.h"
#include "channel/message_channel.h"
#include "message/message_request.h"
#include "platform/atomic_file.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tarnbrook {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

class MessagePluginTest : public ::testing::Test {
  protected:
    // Folders end with "/" because file names are built by plain concatenation, e.g. runtime_ +
    // "GWCHAN1" and programFolder + "include.tbk".
    void SetUp() override {
        runtime_ = temp_.MakeFolder("runtime") + "/";
        auto windows = WindowDirectory::OpenIn(runtime_);
        ASSERT_TRUE(windows);
        context_.programFolder = temp_.MakeFolder("Message") + "/";
        context_.windows = *windows;
        context_.channelFolder = runtime_;
        // The limits are kept short here; ConfigWithAMonitorThatNeverComes lowers monitorShowLimit
        // further to 100ms.
        context_.handOverLimit = 200ms;
        context_.monitorShowLimit = 2s;
        // Stands in for launching a program: records the path, runs onStart_ if a test set one,
        // and reports success.
        context_.startProgram = [this](const std::string& program) {
            started_.push_back(program);
            if (onStart_) onStart_();
            return true;
        };
        context_.out = &out_;
        context_.helpPath = "/opt/tarnbrook/help/plugins.html";
    }

    // Holds a title as a running program would.
    void Hold(std::string_view title, WindowRegistration::CommandHandler onCommand = nullptr) {
        // Registrations stay alive in held_, so each title remains registered until the test
        // clears the vector or the fixture ends.
        held_.push_back(std::make_unique<WindowRegistration>(loop_, *context_.windows,
                                                             std::string(title), onCommand));
        ASSERT_EQ(held_.back()->outcome(), WindowRegistration::Outcome::Registered);
    }

    std::optional<std::string> Answer() const {
        // Empty when the plugin wrote no include.tbk, which tests use to assert that nothing was
        // answered.
        auto text = ReadFile(context_.programFolder + "include.tbk");
        if (!text) return std::nullopt;
        return std::move(*text);
    }

    std::string Channel() const {
        // Opens the channel named kChannelName in the runtime folder and returns its item, or
        // "unusable" when Create fails.
        ClassFileMap channel(runtime_);
        return channel.Create(kChannelName) ? channel.item() : "unusable";
    }

    bool ChannelExists() const { return std::filesystem::exists(runtime_ + "GWCHAN1"); }

    int Run(std::string_view text) { return RunMessagePlugin(text, context_); }

    TempFolder temp_;
    std::string runtime_;
    EventLoop loop_;
    MessagePluginContext context_;
    std::ostringstream out_;
    std::vector<std::string> started_;
    std::function<void()> onStart_;
    std::vector<std::unique_ptr<WindowRegistration>> held_;
};

TEST_F(MessagePluginTest, WithoutAServerEveryRunShowsAboutAndWritesNothing) {
    // With no server window held, every text, even a message or /Config, only prints the About
    // text.
    for (const std::string text : {"", "name=Ann&msg=Hi", "/Config", "/About"}) {
        out_.str("");
        EXPECT_EQ(Run(text), 0);
        EXPECT_EQ(out_.str(), AboutText("/opt/tarnbrook/help/plugins.html")) << text;
    }
    EXPECT_FALSE(Answer());
    EXPECT_FALSE(ChannelExists());
    EXPECT_TRUE(started_.empty());
}

TEST_F(MessagePluginTest, EitherServerTitleCounts) {
    // Both titles must count as a server; the answer file is removed between rounds, so each
    // title's run has to write it anew.
    for (const auto title : {kServerWindowTitle, kServiceWindowTitle}) {
        held_.clear();
        Hold(title);
        std::filesystem::remove(context_.programFolder + "include.tbk");
        Run("");
        EXPECT_EQ(Answer(), std::string(kMessageForm) + "\r\n") << title;
        EXPECT_EQ(out_.str(), "");
    }
}

TEST_F(MessagePluginTest, MissingFieldsAreAnsweredAndNothingIsHandedOver) {
    Hold(kServiceWindowTitle);
    struct Case {
        std::string text;
        std::string_view answer;
    };
    const std::vector<Case> cases = {
        {"name=&msg=Hi", kNameMissingAnswer},
        {"name=Ann&msg=&Submit=Submit", kMessageMissingAnswer},
        {"name=Ann&msg=   ", kMessageMissingAnswer},
        {"/about", kNameMissingAnswer},
    };
    for (const auto& c : cases) {
        Run(c.text);
        EXPECT_EQ(Answer(), std::string(c.answer) + "\r\n") << c.text;
    }
    EXPECT_FALSE(ChannelExists());
    EXPECT_TRUE(started_.empty());
}

TEST_F(MessagePluginTest, AMessageStartsAMissingMonitorAndWaitsInTheChannel) {
    Hold(kServiceWindowTitle);
    // Blanks around the name are trimmed, while the CR LF inside the message is kept in the
    // channel record.
    Run("name= Ann &msg=two\r\nlines&Submit=Submit");
    EXPECT_EQ(Answer(), std::string(kSubmittedAnswer) + "\r\n");
    EXPECT_EQ(started_, std::vector<std::string>{context_.programFolder + "gullwatch"});
    EXPECT_EQ(Channel(), "Ann" + std::string(MessageSeparator) + "two\r\nlines");

    // Nobody takes it: the next visitor is told, and the first record stays.
    Run("name=Bo&msg=Hello");
    // The first record is still waiting in the channel, so the second visitor gets the
    // not-delivered answer and the record is unchanged.
    EXPECT_EQ(Answer(), std::string(kNotDeliveredAnswer) + "\r\n");
    EXPECT_EQ(Channel(), "Ann" + std::string(MessageSeparator) + "two\r\nlines");
}

TEST_F(MessagePluginTest, TheQueryAsItCameKeepsAmpersandsInTheMessage) {
    Hold(kServiceWindowTitle);
    // queryString holds the raw query and fields come from it, so the encoded "&" keeps the whole
    // message that the decoded text passed to Run would cut.
    context_.queryString = "name=Tom&msg=Tom+%26+Jerry+%3D+100%25&Submit=Submit";
    Run("name=Tom&msg=Tom & Jerry = 100%&Submit=Submit");
    EXPECT_EQ(Answer(), std::string(kSubmittedAnswer) + "\r\n");
    EXPECT_EQ(Channel(), "Tom" + std::string(MessageSeparator) + "Tom & Jerry = 100%");
}

TEST_F(MessagePluginTest, ARunningMonitorIsNotStartedAgain) {
    Hold(kServiceWindowTitle);
    Hold(kMonitorWindowTitle);
    {
        // Creates the channel and marks it ready as a running monitor would, before the message
        // run.
        ClassFileMap monitor(runtime_);
        ASSERT_TRUE(monitor.Create(kChannelName));
        MarkChannelReady(monitor);
    }
    Run("name=Ann&msg=Hi");
    EXPECT_EQ(Answer(), std::string(kSubmittedAnswer) + "\r\n");
    EXPECT_TRUE(started_.empty());
}

TEST_F(MessagePluginTest, AboutPrintsAndConfigShowsRaisesAndFlashesTheMonitor) {
    Hold(kServiceWindowTitle);
    Run("/About");
    EXPECT_EQ(out_.str(), AboutText("/opt/tarnbrook/help/plugins.html"));

    std::vector<WindowCommand> received;
    const auto record = [&](WindowCommand c) { received.push_back(c); };
    // A missing monitor is started; its window is then found and shown.
    onStart_ = [&] { Hold(kMonitorWindowTitle, record); };
    Run("/Config");
    EXPECT_EQ(started_.size(), 1u);
    // The second time it runs already.
    Run("/Config");
    EXPECT_EQ(started_.size(), 1u);

    const std::vector<WindowCommand> twice = {WindowCommand::Show,  WindowCommand::Raise,
                                              WindowCommand::Flash, WindowCommand::Show,
                                              WindowCommand::Raise, WindowCommand::Flash};
    // Window commands arrive through the event loop, so it is pumped until six commands are seen
    // or five seconds pass.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (received.size() < 6 && std::chrono::steady_clock::now() < deadline) loop_.RunOnce(10);
    // Extra turns let any surplus command arrive, so the exact comparison below also catches more
    // than six.
    for (int i = 0; i < 5; ++i) loop_.RunOnce(10);
    EXPECT_EQ(received, twice);
    EXPECT_FALSE(Answer()) << "neither run writes an answer";
}

TEST_F(MessagePluginTest, ConfigWithAMonitorThatNeverComes) {
    Hold(kServiceWindowTitle);
    context_.monitorShowLimit = 100ms;
    // Start reports failure and no monitor window ever appears; the run must still end and return
    // 0.
    context_.startProgram = [this](const std::string& program) {
        started_.push_back(program);
        return false;
    };
    EXPECT_EQ(Run("/Config"), 0);
    EXPECT_EQ(started_.size(), 1u);
}

}  // namespace
}  // namespace tarnbrook
