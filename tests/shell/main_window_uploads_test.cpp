// The main window's uploads choice: on in one step into <share>/Uploads,
// another folder only inside the share, and kept in fileshare.ini.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/atomic_file.h"
#include "shell/main_window_state.h"
#include "tests/shell/fake_desktop.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

using testing::FakeDesktop;
using testing::TempFolder;

// Each test gets fresh temporary folders for the program's home, the share and an unrelated
// folder, so settings files and uploads never carry over between tests.
class MainWindowUploadsTest : public ::testing::Test {
  protected:
    MainWindowUploadsTest() {
        options_.programFolder = home_.Path();
        options_.siteAddress = "http://site.example";
        // The address lister returns an empty LocalAddresses, so no test depends on the machine's
        // network interfaces.
        state_ = std::make_unique<MainWindowState>(loop_, desktop_, options_,
                                                   [] { return LocalAddresses{}; });
        // The share must be set before any test, because every uploads check below is relative to
        // share_.Path(); concatenating "Uploads" straight onto it shows that Path() ends with a
        // separator.
        state_->SetFolderBox(share_.Path());
    }

    TempFolder home_;
    TempFolder share_;
    TempFolder elsewhere_;
    EventLoop loop_;
    FakeDesktop desktop_;
    ServerOptions options_;
    std::unique_ptr<MainWindowState> state_;
};

TEST_F(MainWindowUploadsTest, OneStepTurnsUploadsOnIntoAFolderOfTheShare) {
    EXPECT_FALSE(state_->UploadsOn());
    // Even while uploads are off, the text already names the default folder: the share plus
    // "Uploads".
    EXPECT_EQ(state_->UploadFolderText(), share_.Path() + "Uploads");
    std::string why;
    // An empty folder argument means the default; the call both turns uploads on and creates that
    // folder, as the next checks show.
    ASSERT_TRUE(state_->SetUploads(true, {}, &why)) << why;
    EXPECT_TRUE(state_->UploadsOn());
    EXPECT_TRUE(std::filesystem::is_directory(share_.PathOf("Uploads")));
    EXPECT_EQ(state_->UploadFolderText(), share_.Path() + "Uploads");
    ASSERT_TRUE(state_->SetUploads(false, {}, &why));
    EXPECT_FALSE(state_->UploadsOn());
}

TEST_F(MainWindowUploadsTest, AnotherFolderOnlyInsideTheShare) {
    std::string why;
    ASSERT_TRUE(state_->SetUploads(true, share_.Path() + "in/box", &why)) << why;
    EXPECT_EQ(state_->UploadFolderText(), share_.Path() + "in/box");
    // A folder outside the share is refused with false and a reason written to why.
    EXPECT_FALSE(state_->SetUploads(true, elsewhere_.Path(), &why));
    EXPECT_NE(why.find("not inside the shared folder"), std::string::npos) << why;
    // The refused choice leaves the last one.
    EXPECT_EQ(state_->UploadFolderText(), share_.Path() + "in/box");
}

TEST_F(MainWindowUploadsTest, TheChoiceIsKeptInTheSettingsFile) {
    std::string why;
    // A relative name is accepted and kept relative to the share; the stored value gains a
    // trailing slash, so "Drop" becomes "Drop/".
    ASSERT_TRUE(state_->SetUploads(true, "Drop", &why)) << why;
    // The settings file is read only after Exit, which writes fileshare.ini.
    state_->Exit();
    const auto ini = ReadFile(home_.Path() + "fileshare.ini");
    ASSERT_TRUE(ini.HasValue());
    EXPECT_NE(ini->find("UploadFolder=Drop/"), std::string::npos) << *ini;
}

// Sends one request on loopback and reads the answer to its end.
std::string Exchange(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // MSG_NOSIGNAL makes a peer that closed early give a send error instead of SIGPIPE; if connect
    // or send fails, the answer stays empty and the caller's starts_with check reports it.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        // The reading loop runs until recv returns 0 or an error, so it ends only because the
        // request asks for Connection: close.
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, n);
    }
    ::close(fd);
    return answer;
}

TEST_F(MainWindowUploadsTest, AFileReceivedFlashesTheTrayAndCounts) {
    int flashes = 0;
    // The second hook counts its calls, which the test takes as the tray flash.
    state_->SetHooks({nullptr, [&] { ++flashes; }});
    std::string why;
    ASSERT_TRUE(state_->SetUploads(true, {}, &why)) << why;
    const int port = testing::FreePort();
    state_->SetPortBox(std::to_string(port));
    state_->StartStop();
    ASSERT_TRUE(state_->Running());
    // Reset after StartStop so that only flashes caused by the upload are counted.
    flashes = 0;
    std::string answer;
    // answered is atomic because the visitor thread sets it while this thread polls it.
    std::atomic<bool> answered{false};
    // The request comes from another thread because loop_ serves the server on this thread; a
    // blocking Exchange here would never be answered.
    std::thread visitor([&] {
        answer = Exchange(port,
                          "PUT /Uploads/hello.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                          "Content-Length: 5\r\n\r\nhello");
        answered = true;
    });
    // The loop serves the visitor until its answer has gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!answered && std::chrono::steady_clock::now() < deadline) loop_.RunOnce(20);
    // Joining before reading answer makes the visitor's write to it visible here; the 10-second
    // deadline keeps a server that never answers from hanging the test.
    visitor.join();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 201 Created\r\n")) << answer;
    EXPECT_EQ(flashes, 1);
    // The body "hello" is 5 bytes, so the total received is at least that; the request headers may
    // add more.
    EXPECT_GE(state_->Server().BytesReceivedTotal(), 5u);
    EXPECT_TRUE(std::filesystem::exists(share_.PathOf("Uploads/hello.txt")));
    // StartStop toggles, so this second call stops the server started above.
    state_->StartStop();
}

}  // namespace
}  // namespace tarnbrook
