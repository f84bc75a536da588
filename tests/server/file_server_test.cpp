// The server object driven in-process: the owner's messages, the start and
// stop sequence, and one request over a real loopback socket.
#include "server/file_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/atomic_file.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_folder.h"

namespace tarnbrook {
namespace {

using testing::FreePort;

// Stands in for the owner: it counts icon flashes and keeps every access line, so tests can check
// what the server reported.
class RecordingOwner : public OwnerInterface {
  public:
    void FlashIcon() override { ++flashes; }
    void AccessLine(std::string_view line) override { accessLines.emplace_back(line); }

    int flashes = 0;
    std::vector<std::string> accessLines;
};

class FileServerTest : public ::testing::Test {
  protected:
    // Builds a new server on each call and replaces any earlier one. The program folder points at
    // the temporary home, so the settings file is read from and written to there.
    FileServer& MakeServer() {
        ServerOptions options;
        options.programFolder = home_.Path();
        options.siteAddress = "http://site.example";
        server_ = std::make_unique<FileServer>(loop_, owner_, options);
        return *server_;
    }

    // home_ is the program folder that holds the settings file; share_ is the folder offered for
    // sharing.
    testing::TempFolder home_;
    testing::TempFolder share_;
    // Members are destroyed in reverse order, so server_ goes first, before the loop and owner it
    // was built with.
    EventLoop loop_;
    RecordingOwner owner_;
    std::unique_ptr<FileServer> server_;
};

TEST_F(FileServerTest, LaunchFillsTheBoxesFromDefaultsOrTheSettingsFile) {
    // With no settings file, the boxes show port 8080 and the root/ subfolder of the program
    // folder.
    EXPECT_EQ(MakeServer().PortBox, "8080");
    EXPECT_EQ(server_->FolderBox, home_.Path() + "root/");
    // Lines end in CRLF. The lowercase key rootpath is still read, although Exit writes RootPath.
    // Only the first '=' splits a line, so the value keeps its own '='.
    home_.Write("fileshare.ini", "PortNum=8123\r\nrootpath=/srv/x=y/\r\n");
    EXPECT_EQ(MakeServer().PortBox, "8123");
    EXPECT_EQ(server_->FolderBox, "/srv/x=y/");
}

TEST_F(FileServerTest, FolderThatIsNotThereStopsTheStart) {
    FileServer& server = MakeServer();
    server.PortBox = std::to_string(FreePort());
    // The spaces around the typed path are trimmed: the failure text names the path without them.
    server.FolderBox = "  " + share_.PathOf("missing") + " ";
    const StartResult result = server.StartService();
    EXPECT_EQ(result, StartResult::FolderMissing);
    EXPECT_EQ(StartFailureText(result, server.PortBox, server.FolderBox),
              share_.PathOf("missing") + " is not accessible.");
    EXPECT_FALSE(server.ServiceRunning());
}

TEST_F(FileServerTest, BusyPortIsReportedAndTheNextOneStarts) {
    // Two neighbouring ports: the first held, the next free.
    int port = 0;
    std::optional<UniqueFd> holder;
    for (int tries = 0; tries < 50 && !holder; ++tries) {
        port = FreePort();
        if (port < 65535 && ProbeTcpPort(port + 1)) {
            if (auto fd = ListenOnPort(port)) holder = std::move(*fd);
        }
    }
    ASSERT_TRUE(holder);
    FileServer& server = MakeServer();
    server.PortBox = std::to_string(port);
    server.FolderBox = share_.Path();
    // The held socket makes the start fail with PortInUse, and the server stays stopped.
    const StartResult busy = server.StartService();
    EXPECT_EQ(busy, StartResult::PortInUse);
    EXPECT_FALSE(server.ServiceRunning());
    EXPECT_EQ(StartFailureText(busy, server.PortBox, server.FolderBox),
              "Port number " + std::to_string(port) +
                  " is being used by other program. Do you want to try another port number?");

    // Stands for the owner answering Yes to the question. The settings take the new port only once
    // a start succeeds.
    server.PortBox = std::to_string(port + 1);  // the owner's Yes
    EXPECT_EQ(server.StartService(), StartResult::Started);
    EXPECT_EQ(server.Settings().Port, std::to_string(port + 1));
}

TEST_F(FileServerTest, StartStopAndExitKeepTheStartedValues) {
    FileServer& server = MakeServer();
    // The same port is reused for two rounds, so a stop must leave the port free to listen on
    // again.
    const std::string port = std::to_string(FreePort());
    for (int round = 0; round < 2; ++round) {
        server.PortBox = port;
        server.FolderBox = share_.Path().substr(0, share_.Path().size() - 1);  // no slash
        ASSERT_EQ(server.StartService(), StartResult::Started);
        EXPECT_TRUE(server.ServiceRunning());
        server.StopService();
        EXPECT_FALSE(server.ServiceRunning());
    }
    EXPECT_EQ(server.Settings().Port, port);
    // Settings keep only the values of the last successful start, so this typed port never reaches
    // the file.
    server.PortBox = "1";  // typed but never started with: not kept
    server.Exit();
    // Exit writes CRLF lines, PortNum before RootPath. The folder typed without its slash comes
    // back with one.
    EXPECT_EQ(ReadFile(home_.PathOf("fileshare.ini")).ValueOr(""),
              "PortNum=" + port + "\r\nRootPath=" + share_.Path() + "\r\n");
}

TEST_F(FileServerTest, AnswersARequestOnTheLoopAndCountsTheBytes) {
    share_.Write("hello.txt", "hello");
    FileServer& server = MakeServer();
    const int port = FreePort();
    server.PortBox = std::to_string(port);
    server.FolderBox = share_.Path();
    ASSERT_EQ(server.StartService(), StartResult::Started);

    // The uppercase target /HELLO.TXT still finds hello.txt, as the 200 answer below shows.
    UniqueFd client = testing::ConnectToLoopback(port);
    ASSERT_TRUE(client.Valid());
    const std::string request = "GET /HELLO.TXT HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(client.Get(), request.data(), request.size(), 0),
              static_cast<ssize_t>(request.size()));

    std::string answer;
    // The loop is driven by hand. Each turn runs it for up to 20 ms, then a non-blocking recv
    // collects whatever has arrived. The 200 turns bound the wait.
    for (int turn = 0; turn < 200 && !answer.ends_with("hello"); ++turn) {
        loop_.RunOnce(20);
        char buf[4096];
        const ssize_t n = ::recv(client.Get(), buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) answer.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\nhello")) << answer;
    // Because of Connection: close the connection ends after the answer. Further turns give the
    // server time to drop its row before the totals are read.
    for (int turn = 0; turn < 200 && !server.Connections().Rows().empty(); ++turn)
        loop_.RunOnce(20);
    EXPECT_TRUE(server.Connections().Rows().empty());
    // The totals count the whole answer, headers included, and the whole request as sent.
    EXPECT_EQ(server.BytesSentTotal(), answer.size());
    EXPECT_EQ(server.BytesReceivedTotal(), request.size());
    EXPECT_FALSE(server.ListenerWatchdog());  // a healthy listener is left alone
    // A root given without a trailing slash is stored with one.
    server.SetSharedRoot(home_.Path() + "elsewhere");
    EXPECT_EQ(server.Settings().SharedRoot, home_.Path() + "elsewhere/");
    EXPECT_EQ(owner_.flashes, 2);  // download start and end
    ASSERT_EQ(owner_.accessLines.size(), 1u);
    // An access line holds the peer address, the quoted method and target, the status, and the
    // bytes sent.
    EXPECT_EQ(owner_.accessLines[0],
              "127.0.0.1 \"GET /HELLO.TXT\" 200 " + std::to_string(answer.size()));
}

}  // namespace
}  // namespace tarnbrook
