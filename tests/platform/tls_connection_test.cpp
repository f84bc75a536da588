#include "platform/tls_connection.h"
#include "platform/kernel_tls.h"

#include "tests/support/byte_patterns.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"
#include "tests/support/tls_test_peers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tarnbrook {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kLarge = 4 * 1024 * 1024;

using testing::FirstDifference;
using testing::Pattern;
using testing::Readable;

bool DescriptorOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// Reads and drops what waits on a raw socket; true when the peer has closed.
bool DiscardArrived(int fd) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) continue;
        return n == 0 || (errno != EAGAIN && errno != EINTR);
    }
}

class TlsConnectionTest : public ::testing::Test {
  protected:
    // One accepted connection, the client on its other end, and what the
    // server side reported.
    struct Peer {
        std::unique_ptr<testing::TlsTestClient> client;
        std::unique_ptr<TlsConnection> conn;
        std::string arrived;  // through DataArrival
        std::uint64_t progressed = 0;
        int completed = 0;
        std::vector<std::string> log;  // "complete", "ended", "error" and "close" in order
        int error = 0;
        bool inCall = false;  // set around Send and SendFile
        bool completedInsideCall = false;

        void Send(std::string head, std::shared_ptr<const std::string> body = nullptr) {
            inCall = true;
            conn->Send(std::move(head), std::move(body));
            inCall = false;
        }
        void SendFile(UniqueFd file, off_t offset, std::uint64_t length, std::string head = {}) {
            inCall = true;
            conn->SendFile(std::make_shared<const UniqueFd>(std::move(file)), offset, length,
                           std::move(head));
            inCall = false;
        }
    };
    using Adjust = std::function<void(Peer&, TlsConnection::Events&)>;
    enum class Buffers { Default, Small };
    enum class KernelTls { Off, WhenAvailable };

    void SetUp() override {
        pair_ = authority_.Issue(testing::LeafFields{});
        for (const bool kernel : {false, true}) {
            contexts_[kernel] =
                testing::MakeTestServerContext(pair_.certificate.get(), pair_.key.get(), kernel);
            ASSERT_TRUE(contexts_[kernel]);
        }
    }

    // Connects a client and wraps the accepted socket; small buffers on both
    // ends make large sends take many rounds. adjust may replace or wrap the
    // recording events. The handshake is left to the test.
    std::unique_ptr<Peer> Open(Buffers buffers = Buffers::Default, const Adjust& adjust = {},
                               KernelTls kernelTls = KernelTls::Off) {
        auto peer = std::make_unique<Peer>();
        Peer& p = *peer;
        testing::LoopbackPair ends = testing::ConnectOverLoopback(buffers == Buffers::Small);
        EXPECT_TRUE(ends.client.Valid() && ends.server.Valid());
        TlsConnection::Events events;
        events.DataArrival = [&p](std::string_view bytes) { p.arrived.append(bytes); };
        events.SendProgress = [&p](std::uint64_t n) { p.progressed += n; };
        events.SendComplete = [&p] {
            ++p.completed;
            p.completedInsideCall |= p.inCall;
            p.log.push_back("complete");
        };
        events.Close = [&p] { p.log.push_back("close"); };
        events.Error = [&p](int error) {
            p.error = error;
            p.log.push_back("error");
        };
        if (adjust) adjust(p, events);
        const auto& context = contexts_[kernelTls == KernelTls::WhenAvailable ? 1 : 0];
        p.conn = std::make_unique<TlsConnection>(loop_, std::move(ends.server), *context,
                                                 std::move(events));
        p.client = std::make_unique<testing::TlsTestClient>(std::move(ends.client));
        return peer;
    }

    // Turns the loop, the client taking its steps along, until done() holds;
    // false when the time runs out first (a hang fails, never blocks).
    bool RunUntil(Peer& p, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            p.client->Pump();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop_.RunOnce(2);
        }
    }
    // The same without the client's steps: for a client that speaks raw bytes.
    bool Spin(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop_.RunOnce(2);
        }
        return true;
    }
    bool Handshake(Peer& p) {
        return RunUntil(p, [&] { return p.client->HandshakeDone() && p.conn->HandshakeDone(); });
    }
    bool RunUntilReceived(Peer& p, std::size_t size, int completions) {
        return RunUntil(
            p, [&] { return p.client->Received().size() >= size && p.completed >= completions; });
    }
    // A few more turns, for showing that nothing else happens.
    void Turns(Peer& p, int count = 5) {
        for (int i = 0; i < count; ++i) {
            p.client->Pump();
            loop_.RunOnce(10);
        }
    }
    // Sends to a client whose reset is already in, then exits 0 when that
    // gave Error and Close; run in a child, as a SIGPIPE would end the process.
    void SendToAVanishedPeer(bool fromFile) {
        const std::string path = temp_.Write("chunk.bin", Pattern(4096));
        auto peer = Open();
        Peer& p = *peer;
        if (!Handshake(p)) std::exit(3);
        Turns(p);  // the client takes the session tickets
        // Nothing is left unread, so this is a plain close: the next bytes it
        // gets are answered by a reset.
        DiscardArrived(p.client->Fd());
        p.client.reset();
        p.Send("first");
        // The reset answers "first": the write that meets it is the next one.
        if (p.conn->Closed()) std::exit(4);
        pollfd gone{p.conn->Fd(), 0, 0};
        ::poll(&gone, 1, 1000);  // POLLERR once the reset is in
        if (fromFile) {
            p.SendFile(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), 0, 4096);
        } else {
            p.Send("second");
        }
        for (int i = 0; i < 5; ++i) loop_.RunOnce(10);
        for (const auto& event : p.log) std::fprintf(stderr, "%s ", event.c_str());
        std::exit(p.log == std::vector<std::string>{"error", "close"} ? 0 : 2);
    }

    testing::TempFolder temp_;
    testing::TestAuthority authority_;
    testing::IssuedPair pair_;
    SslContextPtr contexts_[2];  // without and with kernel TLS
    EventLoop loop_;
};

TEST_F(TlsConnectionTest, RequestInAnswerOutAfterTheHandshake) {
    auto peer = Open();
    Peer& p = *peer;
    EXPECT_FALSE(p.conn->HandshakeDone());
    EXPECT_TRUE(p.conn->ProtocolVersion().empty());
    ASSERT_TRUE(Handshake(p));
    EXPECT_FALSE(p.conn->ProtocolVersion().empty());

    const std::string request = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
    p.client->Write(request);
    ASSERT_TRUE(RunUntil(p, [&] { return p.arrived.size() >= request.size(); }));
    EXPECT_EQ(p.arrived, request);

    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n";
    const auto body = std::make_shared<const std::string>("shared page");
    p.Send(head, body);
    EXPECT_EQ(p.completed, 0);
    ASSERT_TRUE(RunUntilReceived(p, head.size() + body->size(), 1));
    Turns(p);
    EXPECT_EQ(p.client->Received(), head + *body);
    EXPECT_EQ(p.log, std::vector<std::string>{"complete"});
    EXPECT_FALSE(p.completedInsideCall);
    EXPECT_EQ(p.progressed, head.size() + body->size());
    EXPECT_FALSE(p.client->SawEnd());
}

TEST_F(TlsConnectionTest, SendsQueuedBeforeTheHandshakeGoInOrderAndCompleteOnceEach) {
    const std::string big = Pattern(3 * 1024 * 1024);
    auto peer = Open(Buffers::Small, [](Peer& p, TlsConnection::Events& events) {
        // The first completion sends more, from inside the event.
        events.SendComplete = [&p, record = events.SendComplete] {
            record();
            if (p.completed == 1) p.Send("chained");
        };
    });
    Peer& p = *peer;
    p.Send("");
    p.Send("abc");
    p.Send(big);
    p.Send("tail");
    const std::string expected = "abc" + big + "tail" + "chained";
    ASSERT_TRUE(RunUntilReceived(p, expected.size(), 5));
    Turns(p);
    EXPECT_EQ(p.completed, 5);
    EXPECT_FALSE(p.completedInsideCall);
    EXPECT_EQ(FirstDifference(p.client->Received(), expected), std::string::npos);
    EXPECT_EQ(p.progressed, expected.size());
    EXPECT_TRUE(p.log.size() == 5u && p.log.back() == "complete");
}

TEST_F(TlsConnectionTest, LargeSendArrivesWholeAndCompletesOnce) {
    const std::string payload = Pattern(kLarge);
    // Where the head ends and the shared body begins: both parts span many records.
    for (const std::size_t headSize : {kLarge, std::size_t{100000}, std::size_t{0}}) {
        SCOPED_TRACE("head of " + std::to_string(headSize) + " bytes");
        auto peer = Open(Buffers::Small);
        Peer& p = *peer;
        ASSERT_TRUE(Handshake(p));
        std::shared_ptr<const std::string> body;
        if (headSize < kLarge) body = std::make_shared<const std::string>(payload.substr(headSize));
        p.Send(payload.substr(0, headSize), body);
        EXPECT_LT(p.progressed, kLarge) << "more than the socket buffers take at once";
        ASSERT_TRUE(RunUntilReceived(p, kLarge, 1));
        Turns(p);
        EXPECT_EQ(p.client->Received().size(), kLarge);
        EXPECT_EQ(FirstDifference(p.client->Received(), payload), std::string::npos);
        EXPECT_EQ(p.progressed, kLarge);
        EXPECT_EQ(p.log, std::vector<std::string>{"complete"});
    }
}

TEST_F(TlsConnectionTest, SendFileSendsExactlyTheRangeOnTheReportedPath) {
    const std::string content = Pattern(6 * 1024 * 1024 + 5);
    const std::string path = temp_.Write("range.bin", content);
    const bool kernelOffersTls = KernelOffersTls();
    const struct {
        off_t offset;
        std::uint64_t length;
        std::string head;  // sent before the part, in the same send
    } cases[] = {
        {0, content.size(), ""},                          // the whole file
        {12345, 2 * 1024 * 1024 + 17, ""},                // over many pieces
        {static_cast<off_t>(content.size() - 1), 1, ""},  // the last byte
        {100, 0, ""},                                     // nothing
        {7, 2048, "HTTP/1.1 200 OK\r\n\r\n"},             // a header and a short file
        {100, 0, "head only"},                            // a header and nothing
    };
    for (const bool kernelTls : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kernelTls ? "kernel TLS allowed" : "kernel TLS off") +
                         ", offset " + std::to_string(c.offset) + " length " +
                         std::to_string(c.length));
            auto peer =
                Open(Buffers::Small, {}, kernelTls ? KernelTls::WhenAvailable : KernelTls::Off);
            Peer& p = *peer;
            ASSERT_TRUE(Handshake(p));
            // Without the kernel's TLS (this machine's case unless it has the
            // module) the file passes through OpenSSL in pieces.
            EXPECT_EQ(p.conn->UsesKernelTls(), kernelTls && kernelOffersTls);
            UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_TRUE(file.Valid());
            const int fileNumber = file.Get();
            p.SendFile(std::move(file), c.offset, c.length, c.head);
            p.Send("END");  // queued behind: nothing of the file may follow it
            const std::string expected =
                c.head + content.substr(static_cast<std::size_t>(c.offset), c.length) + "END";
            ASSERT_TRUE(RunUntilReceived(p, expected.size(), 2));
            Turns(p);
            EXPECT_EQ(FirstDifference(p.client->Received(), expected), std::string::npos);
            EXPECT_EQ(p.progressed, expected.size());
            EXPECT_EQ(p.log, (std::vector<std::string>{"complete", "complete"}));
            EXPECT_FALSE(p.completedInsideCall);
            EXPECT_FALSE(DescriptorOpen(fileNumber)) << "the file stays open after its send";
        }
    }
}

TEST_F(TlsConnectionTest, SendFileOfAShortFileReportsErrorThenClose) {
    const std::string content = Pattern(1000);
    const std::string path = temp_.Write("short.bin", content);
    const struct {
        off_t offset;
        std::uint64_t length;
    } cases[] = {
        {0, 5000},   // ends early
        {999, 2},    // one byte short
        {2000, 10},  // starts past the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + " length " + std::to_string(c.length));
        auto peer = Open();
        Peer& p = *peer;
        ASSERT_TRUE(Handshake(p));
        p.SendFile(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), c.offset, c.length);
        ASSERT_TRUE(RunUntil(p, [&] { return p.client->SawEnd(); }));
        Turns(p);
        EXPECT_EQ(p.log, (std::vector<std::string>{"error", "close"}));
        EXPECT_EQ(p.error, EIO);
        EXPECT_TRUE(p.conn->Closed());
        // What the file had went out; the end was no clean close.
        const auto start = std::min(static_cast<std::size_t>(c.offset), content.size());
        EXPECT_EQ(p.client->Received(), content.substr(start));
        EXPECT_FALSE(p.client->SawCloseNotify());
    }
}

TEST_F(TlsConnectionTest, DataArrivalDeliversALargeUploadWhole) {
    auto peer = Open();
    Peer& p = *peer;
    ASSERT_TRUE(Handshake(p));
    const std::string body = Pattern(300 * 1024);
    p.client->Write(body);
    ASSERT_TRUE(RunUntil(p, [&] { return p.arrived.size() >= body.size(); }));
    EXPECT_EQ(FirstDifference(p.arrived, body), std::string::npos);
    EXPECT_TRUE(p.log.empty());
}

// A record larger than the room leaves decrypted bytes inside OpenSSL, where
// the loop cannot see them: they must come all the same.
TEST_F(TlsConnectionTest, ArrivalsGoIntoTheRoomTheReaderOffers) {
    std::string room(100, '\0');
    std::vector<const char*> where;
    auto peer = Open(Buffers::Default, [&](Peer& p, TlsConnection::Events& events) {
        events.ArrivalRoom = [&room] { return std::span<char>(room.data(), 10); };
        events.DataArrival = [&p, &where](std::string_view bytes) {
            where.push_back(bytes.data());
            p.arrived.append(bytes);
        };
    });
    Peer& p = *peer;
    ASSERT_TRUE(Handshake(p));
    const std::string bytes = "twenty-five bytes of body";
    p.client->Write(bytes);
    ASSERT_TRUE(RunUntil(p, [&] { return p.arrived.size() >= bytes.size(); }));
    EXPECT_EQ(p.arrived, bytes);
    ASSERT_GE(where.size(), 3u);
    for (const char* at : where) EXPECT_EQ(at, room.data());
}

TEST_F(TlsConnectionTest, PauseInputHoldsDataBackUntilResumed) {
    auto peer = Open();
    Peer& p = *peer;
    ASSERT_TRUE(Handshake(p));
    p.conn->PauseInput();
    p.client->Write("held back");
    Turns(p, 10);
    EXPECT_TRUE(p.arrived.empty());
    p.conn->ResumeInput();
    EXPECT_TRUE(p.arrived.empty()) << "reported inside ResumeInput";
    ASSERT_TRUE(RunUntil(p, [&] { return p.arrived.size() >= 9; }));
    EXPECT_EQ(p.arrived, "held back");
}

// Paused with the rest of a record already decrypted: nothing more comes from
// the network, yet resuming must deliver it.
TEST_F(TlsConnectionTest, PauseInsideDataArrivalHoldsWhatOpenSslAlreadyHas) {
    std::string room(10, '\0');
    auto peer = Open(Buffers::Default, [&room](Peer& p, TlsConnection::Events& events) {
        events.ArrivalRoom = [&room] { return std::span<char>(room); };
        events.DataArrival = [&p](std::string_view bytes) {
            p.arrived.append(bytes);
            p.conn->PauseInput();
        };
    });
    Peer& p = *peer;
    ASSERT_TRUE(Handshake(p));
    const std::string bytes = "twenty-five bytes of body";
    p.client->Write(bytes);
    ASSERT_TRUE(RunUntil(p, [&] { return !p.arrived.empty(); }));
    Turns(p, 10);
    EXPECT_EQ(p.arrived, bytes.substr(0, 10));
    for (int i = 0; i < 5 && p.arrived.size() < bytes.size(); ++i) {
        p.conn->ResumeInput();
        ASSERT_TRUE(
            RunUntil(p, [&, before = p.arrived.size()] { return p.arrived.size() > before; }));
    }
    EXPECT_EQ(p.arrived, bytes);
}

TEST_F(TlsConnectionTest, GarbageGivesErrorThenCloseWithoutHanging) {
    // A forged record after the handshake: the right header, bytes no key made.
    std::string forged = "\x17\x03\x03";
    forged += '\0';
    forged += static_cast<char>(40);
    forged += Pattern(40);
    const struct {
        const char* name;
        bool afterHandshake;
        std::string bytes;
    } cases[] = {
        {"plain HTTP", false, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"},
        {"a broken handshake record", false, std::string("\x16\x03\x01\x00\x05garbage", 12)},
        {"a forged record", true, forged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = Open();
        Peer& p = *peer;
        if (c.afterHandshake) {
            ASSERT_TRUE(Handshake(p));
            Turns(p);
        }
        ASSERT_EQ(::send(p.client->Fd(), c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.bytes.size()));
        ASSERT_TRUE(Spin([&] { return p.conn->Closed(); }));
        for (int i = 0; i < 5; ++i) loop_.RunOnce(10);
        EXPECT_EQ(p.log, (std::vector<std::string>{"error", "close"}));
        EXPECT_EQ(p.error, EPROTO);
        EXPECT_FALSE(p.conn->FailureText().empty());
        EXPECT_TRUE(p.arrived.empty());
    }
}

TEST_F(TlsConnectionTest, AClientThatLeavesHalfwayThroughTheHandshakeGivesClose) {
    for (const bool sendsHello : {false, true}) {
        SCOPED_TRACE(sendsHello ? "after its hello" : "before saying anything");
        auto peer = Open();
        Peer& p = *peer;
        const int fd = p.client->Fd();
        if (sendsHello) {
            p.client->Pump();  // the client's hello, then it waits for the answer
            ASSERT_TRUE(Spin([&] { return Readable(fd, 0); }));
            // Nothing it got is left unread, so its close is a plain end, not a reset.
            for (int i = 0; i < 5; ++i) {
                loop_.RunOnce(10);
                DiscardArrived(fd);
            }
        }
        ::shutdown(fd, SHUT_WR);
        ASSERT_TRUE(Spin([&] { return p.conn->Closed(); }));
        for (int i = 0; i < 5; ++i) loop_.RunOnce(10);
        EXPECT_EQ(p.log, std::vector<std::string>{"close"});
        EXPECT_FALSE(p.conn->HandshakeDone());
    }
}

TEST_F(TlsConnectionTest, ThePeersEndIsCloseOrEndOfInput) {
    const struct {
        const char* name;
        bool closeNotify;
        bool inputEndedHandler;
    } cases[] = {
        {"close_notify, no InputEnded handler", true, false},
        {"bare end of stream, no InputEnded handler", false, false},
        {"close_notify and an InputEnded handler", true, true},
        {"bare end of stream and an InputEnded handler", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = Open(Buffers::Default, [&c](Peer& p, TlsConnection::Events& events) {
            if (c.inputEndedHandler) events.InputEnded = [&p] { p.log.push_back("ended"); };
        });
        Peer& p = *peer;
        ASSERT_TRUE(Handshake(p));
        p.client->Write("last words");
        p.client->Pump();
        if (c.closeNotify) p.client->Shutdown();
        ::shutdown(p.client->Fd(), SHUT_WR);
        ASSERT_TRUE(RunUntil(p, [&] { return !p.log.empty(); }));
        Turns(p);
        EXPECT_EQ(p.arrived, "last words");
        if (!c.inputEndedHandler) {
            EXPECT_EQ(p.log, std::vector<std::string>{"close"});
            EXPECT_TRUE(p.conn->Closed());
            continue;
        }
        // Half closed: the answer still goes out, and a clean close follows.
        EXPECT_EQ(p.log, std::vector<std::string>{"ended"});
        p.Send("answer");
        ASSERT_TRUE(RunUntilReceived(p, 6, 1));
        p.conn->Close();
        ASSERT_TRUE(RunUntil(p, [&] { return p.client->SawEnd(); }));
        EXPECT_EQ(p.client->Received(), "answer");
        EXPECT_TRUE(p.client->SawCloseNotify());
        EXPECT_EQ(p.log, (std::vector<std::string>{"ended", "complete"}));
    }
}

TEST_F(TlsConnectionTest, PeerResetDuringLargeSendGivesErrorThenClose) {
    const std::string payload = Pattern(kLarge);
    const std::string path = temp_.Write("large.bin", payload);
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "SendFile" : "Send");
        auto peer = Open(Buffers::Small);
        Peer& p = *peer;
        ASSERT_TRUE(Handshake(p));
        if (fromFile) {
            p.SendFile(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), 0, kLarge);
        } else {
            p.Send(payload);
        }
        for (int i = 0; i < 3; ++i) loop_.RunOnce(10);
        ASSERT_EQ(p.completed, 0) << "the send must still be under way";
        const linger reset{1, 0};
        ::setsockopt(p.client->Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        p.client.reset();  // with unread data and no linger: a reset
        ASSERT_TRUE(Spin([&] { return p.conn->Closed(); }));
        EXPECT_EQ(p.log, (std::vector<std::string>{"error", "close"}));
        EXPECT_TRUE(p.error == ECONNRESET || p.error == EPIPE) << p.error;
        p.Send("late");
        for (int i = 0; i < 5; ++i) loop_.RunOnce(10);
        EXPECT_EQ(p.log.size(), 2u);
    }
}

// OpenSSL writes to its socket with write(2): a peer that is gone must come
// back as Error and Close, not as a SIGPIPE that ends the process.
TEST_F(TlsConnectionTest, SendAfterThePeerHasGoneGivesErrorThenCloseWithoutSigpipe) {
    EXPECT_EXIT(SendToAVanishedPeer(false), ::testing::ExitedWithCode(0), "");
}

TEST_F(TlsConnectionTest, SendFileAfterThePeerHasGoneGivesErrorThenCloseWithoutSigpipe) {
    EXPECT_EXIT(SendToAVanishedPeer(true), ::testing::ExitedWithCode(0), "");
}

TEST_F(TlsConnectionTest, AfterCloseNoEventFires) {
    auto peer = Open(Buffers::Small);
    Peer& p = *peer;
    ASSERT_TRUE(Handshake(p));
    p.Send("done at once");  // its completion is still to come from the loop
    p.Send(Pattern(kLarge));
    const auto progressed = p.progressed;
    p.conn->Close();
    EXPECT_TRUE(p.conn->Closed());
    p.Send("ignored");
    p.client->Write("more from the client");
    ASSERT_TRUE(RunUntil(p, [&] { return p.client->SawEnd(); })) << "the client sees the end";
    Turns(p);
    EXPECT_TRUE(p.log.empty());
    EXPECT_TRUE(p.arrived.empty());
    EXPECT_EQ(p.progressed, progressed);
    // Closed with a send unfinished: not the clean end of an exchange.
    EXPECT_FALSE(p.client->SawCloseNotify());
}

TEST_F(TlsConnectionTest, CloseInsideDataArrivalEndsTheEvents) {
    auto peer = Open(Buffers::Default, [](Peer& p, TlsConnection::Events& events) {
        events.DataArrival = [&p](std::string_view bytes) {
            p.arrived.append(bytes);
            p.conn->Close();
        };
    });
    Peer& p = *peer;
    ASSERT_TRUE(Handshake(p));
    p.client->Write("abc");
    p.client->Pump();
    p.client->Write("def");  // a second record, never read
    ASSERT_TRUE(RunUntil(p, [&] { return p.conn->Closed(); }));
    Turns(p);
    EXPECT_EQ(p.arrived, "abc");
    EXPECT_TRUE(p.log.empty());
}

}  // namespace
}  // namespace tarnbrook
