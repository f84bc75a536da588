// The stream of a port that speaks HTTPS and plain HTTP: its first byte
// decides, the choice is told before anything is read, and a peer that
// leaves before it says anything is a close like any other.
#include "server/tls/opening_stream.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "server/tls/tls_context.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"
#include "tests/support/tls_test_peers.h"

namespace tarnbrook {
namespace {

using namespace std::chrono_literals;

// Builds a TLS context from a freshly issued certificate and connects a loopback socket pair. It
// wraps the server end in an OpeningStream whose events and choice callback all append to one log,
// so a test can compare the order of reports.
class OpeningStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pair is issued with default options and loaded as of the current time; a load or
        // context failure stops the test with the loader's own problem text.
        const auto files = testing::WritePair(folder_, "pair", authority_.Issue({}));
        CertificateLoad load = LoadCertificatePair(files.chain, files.key, std::time(nullptr));
        ASSERT_TRUE(load.pair) << load.problem;
        auto made = TlsContext::Make(*load.pair);
        ASSERT_TRUE(made.context) << made.problem;
        context_.emplace(std::move(*made.context));
        testing::LoopbackPair ends = testing::ConnectOverLoopback();
        ASSERT_TRUE(ends.client.Valid() && ends.server.Valid());
        client_ = std::move(ends.client);
        ByteStreamEvents events;
        // Each report is logged in order, so the choice shows before the bytes.
        events.DataArrival = [this](std::string_view bytes) {
            log_.push_back("data " + std::string(bytes));
        };
        // Send progress and completion are not logged, since only the order of choice, data, error
        // and close is checked.
        events.SendProgress = [](std::uint64_t) {};
        events.SendComplete = [] {};
        events.Error = [this](int) { log_.push_back("error"); };
        events.Close = [this] { log_.push_back("close"); };
        stream_ = std::make_unique<OpeningStream>(
            loop_, std::move(ends.server), context_->ForNewConnections(), std::move(events),
            [this](Opening opening, const std::string& local) {
                log_.push_back(opening == Opening::TlsHandshake ? "chose TLS" : "chose plain");
                local_ = local;
            });
    }

    // Runs the loop once per pass until done holds, calling step first so a test can drive its
    // client side; after 10 seconds it returns false instead of hanging.
    bool RunUntil(const std::function<bool()>& done, const std::function<void()>& step = {}) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (step) step();
            loop_.RunOnce(2);
        }
        return true;
    }
    // A fixed number of loop turns, used where a test shows that nothing happens rather than
    // waiting for something to happen.
    void Turns() {
        for (int i = 0; i < 5; ++i) loop_.RunOnce(5);
    }
    // Drains the client socket without blocking: zero bytes or an error, including an empty
    // socket, ends the read with what was gathered.
    std::string ClientReads() {
        std::string got;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(client_.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) return got;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }

    testing::TempFolder folder_;
    testing::TestAuthority authority_;
    std::optional<TlsContext> context_;
    EventLoop loop_;
    UniqueFd client_;
    std::unique_ptr<OpeningStream> stream_;
    std::vector<std::string> log_;
    std::string local_;
};

TEST_F(OpeningStreamTest, APlainRequestIsChosenThenReadAndAnsweredPlain) {
    // Reading starts at once, yet with no byte sent the stream must not choose, since the choice
    // rests on the first byte.
    stream_->ReadNow();
    Turns();
    // Nothing said yet: nothing chosen.
    EXPECT_TRUE(log_.empty());
    EXPECT_FALSE(stream_->Chose());
    // 18 is the request line's 16 bytes plus the 2 bytes of the blank line that ends the headers.
    ASSERT_EQ(::send(client_.Get(), "GET / HTTP/1.1\r\n\r\n", 18, 0), 18);
    ASSERT_TRUE(RunUntil([&] { return log_.size() >= 2; }));
    EXPECT_EQ(log_, (std::vector<std::string>{"chose plain", "data GET / HTTP/1.1\r\n\r\n"}));
    EXPECT_TRUE(local_.starts_with("127.0.0.1:")) << local_;
    const std::string answer = "HTTP/1.1 308 Permanent Redirect\r\n\r\n";
    stream_->Send(answer);
    std::string got;
    ASSERT_TRUE(
        RunUntil([&] { return got.size() >= answer.size(); }, [&] { got += ClientReads(); }));
    EXPECT_EQ(got, answer);
}

TEST_F(OpeningStreamTest, AHandshakeIsServedOverTls) {
    testing::TlsClientOptions options;
    options.trust = authority_.Certificate();
    // The test client takes over the raw socket and trusts only the test authority; its Pump moves
    // the handshake and data forward.
    testing::TlsTestClient client(std::move(client_), options);
    stream_->ReadNow();
    // The bytes are written before the handshake completes, and the log must still show the choice
    // before the decrypted data.
    client.Write("hello");
    ASSERT_TRUE(RunUntil([&] { return log_.size() >= 2; }, [&] { client.Pump(); }));
    EXPECT_EQ(log_, (std::vector<std::string>{"chose TLS", "data hello"}));
    stream_->Send("back");
    ASSERT_TRUE(RunUntil([&] { return client.Received() == "back"; }, [&] { client.Pump(); }));
    EXPECT_FALSE(client.Failed());
}

TEST_F(OpeningStreamTest, APeerThatLeavesBeforeItsFirstByteIsAClose) {
    stream_->ReadNow();
    // Resetting the client end closes it before any byte is sent; the stream must report a plain
    // close, with no choice and no error.
    client_.Reset();
    ASSERT_TRUE(RunUntil([&] { return !log_.empty(); }));
    // Extra turns show that nothing more is reported after the close.
    Turns();
    EXPECT_EQ(log_, (std::vector<std::string>{"close"}));
    EXPECT_FALSE(stream_->Chose());
}

TEST_F(OpeningStreamTest, NothingIsReportedAfterClose) {
    stream_->ReadNow();
    // The stream is closed before the peer speaks, so the request sent next must produce no
    // choice, no data and no other report.
    stream_->Close();
    ::send(client_.Get(), "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL);
    Turns();
    EXPECT_TRUE(log_.empty());
}

}  // namespace
}  // namespace tarnbrook
