/*
 * Exercises the TCP layer over loopback. It covers listening with ListenOnPort and checking a port
 * with ProbeTcpPort, taking queued clients with AcceptPending, a TcpListener that calls back from
 * an EventLoop, and a TcpConnection that reports DataArrival, SendProgress, SendComplete, Error
 * and Close. The fixture keeps its own IPv4 listener. Open connects a client, accepts it and wraps
 * the server end in a TcpConnection whose events record into a Peer. Tests then turn the loop with
 * RunUntil or Turns while Drain reads on the client side. Small socket buffers force large sends
 * to span many loop turns, which is where the rules on order, progress, completion and closing are
 * checked.
 */
#include "platform/tcp_socket.h"

#include "tests/support/byte_patterns.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

// Socket buffers this small make a few MiB take many rounds of the loop.
constexpr int kSmallBuffer = 32 * 1024;
// 8 MiB is far more than a pair of 32 KiB buffers takes at once, so a send of this size is still
// under way when the Send call returns.
constexpr std::size_t kLarge = 8 * 1024 * 1024;

using testing::FirstDifference;
using testing::Pattern;
using testing::Readable;

// Reads the port the socket is bound to, so that tests can bind port 0 and learn the port they
// got. An IPv6 address, as the dual-stack listener may have, is read through sin6_port; any other
// through the IPv4 field.
std::uint16_t PortOf(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6&>(addr).sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in&>(addr).sin_port);
}

// Address and port are stored in network byte order, hence htonl and htons.
sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

// The test's own listening socket on 127.0.0.1 (port 0: any free one).
UniqueFd ListenOnLoopback(bool reuseAddress, std::uint16_t port = 0) {
    // The listener is non-blocking, so AcceptPending on it fails with EAGAIN instead of waiting
    // when no client is queued.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // The option is set even when off, so both kinds of holder are built the same way.
    // RefusesAPortInUse uses both to show that SO_REUSEADDR on the holder does not let
    // ListenOnPort share its port.
    const int on = reuseAddress ? 1 : 0;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in addr = Loopback(port);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.Get(), 16) != 0) {
        // An invalid UniqueFd is the failure signal; callers test Valid().
        return UniqueFd();
    }
    return fd;
}

// A non-blocking client connected to 127.0.0.1:port.
UniqueFd ConnectTo(std::uint16_t port, int receiveBuffer = 0) {
    // The socket stays blocking until connected, so connect returns only once the connection is
    // up. The listener's backlog completes it without waiting for an accept.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The receive buffer is set before connect because the receive window is agreed when the
    // connection opens.
    if (receiveBuffer > 0) {
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    const sockaddr_in addr = Loopback(port);
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        return UniqueFd();
    }
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) | O_NONBLOCK);
    return fd;
}

// F_GETFD fails once the descriptor number is closed. That is how SendFile's release of its file
// is observed.
bool DescriptorOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(ListenOnPortTest, RefusesAPortInUse) {
    // For each kind of holder, ProbeTcpPort must say the port is taken, and ListenOnPort must fail
    // with errno left at EADDRINUSE.
    for (const bool reuseAddress : {false, true}) {
        SCOPED_TRACE(reuseAddress ? "holder with SO_REUSEADDR" : "plain holder");
        const UniqueFd holder = ListenOnLoopback(reuseAddress);
        ASSERT_TRUE(holder.Valid());
        const std::uint16_t port = PortOf(holder.Get());
        EXPECT_FALSE(ProbeTcpPort(port));
        // Clearing errno first keeps a stale EADDRINUSE from passing the check.
        errno = 0;
        EXPECT_FALSE(ListenOnPort(port).HasValue());
        EXPECT_EQ(errno, EADDRINUSE);
    }

    // A port held by the server's own listening socket.
    auto held = ListenOnPort(0);
    ASSERT_TRUE(held.HasValue());
    const std::uint16_t port = PortOf(held->Get());
    EXPECT_FALSE(ProbeTcpPort(port));
    EXPECT_FALSE(ListenOnPort(port).HasValue());
}

TEST(ListenOnPortTest, ProbeOfAFreePortLeavesItFree) {
    std::uint16_t port = 0;
    {
        auto held = ListenOnPort(0);
        ASSERT_TRUE(held.HasValue());
        port = PortOf(held->Get());
    }
    EXPECT_TRUE(ProbeTcpPort(port));
    // A second successful probe, followed by a successful ListenOnPort, shows that the first probe
    // left nothing bound.
    EXPECT_TRUE(ProbeTcpPort(port)) << "the probe kept the port";
    EXPECT_TRUE(ListenOnPort(port).HasValue());
}

TEST(AcceptPendingTest, GivesDottedAddressOfAnIpv4ClientAndANonBlockingSocket) {
    auto dualStack = ListenOnPort(0);
    ASSERT_TRUE(dualStack.HasValue());
    UniqueFd ipv4Only = ListenOnLoopback(false);
    ASSERT_TRUE(ipv4Only.Valid());
    for (const int listenFd : {dualStack->Get(), ipv4Only.Get()}) {
        SCOPED_TRACE(listenFd == ipv4Only.Get() ? "IPv4 listener" : "dual-stack listener");
        // With nothing queued, AcceptPending must fail rather than wait. EAGAIN and EWOULDBLOCK
        // are both accepted since they may be different codes.
        const auto none = AcceptPending(listenFd);
        ASSERT_FALSE(none.HasValue());
        const int error = none.Error().code;
        EXPECT_TRUE(error == EAGAIN || error == EWOULDBLOCK) << error;

        const UniqueFd client = ConnectTo(PortOf(listenFd));
        ASSERT_TRUE(client.Valid());
        // The connection is queued before AcceptPending, which does not wait for one.
        ASSERT_TRUE(Readable(listenFd, 1000));
        auto accepted = AcceptPending(listenFd);
        ASSERT_TRUE(accepted.HasValue());
        // Even on the dual-stack listener, the IPv4 client must come out in dotted form.
        EXPECT_EQ(accepted->peerAddress, "127.0.0.1");
        EXPECT_TRUE(::fcntl(accepted->fd.Get(), F_GETFL) & O_NONBLOCK);
    }
}

TEST(TcpListenerTest, ReportsEachPendingConnection) {
    EventLoop loop;
    auto fd = ListenOnPort(0);
    ASSERT_TRUE(fd.HasValue());
    // The descriptor number is kept before the socket moves into the listener, so the callback can
    // still accept on it.
    const int listenFd = fd->Get();
    const std::uint16_t port = PortOf(listenFd);
    std::vector<AcceptedSocket> accepted;
    // Each callback accepts at most one client, so two connections must lead to two callbacks for
    // both to be collected.
    const TcpListener listener(loop, std::move(*fd), [&] {
        if (auto next = AcceptPending(listenFd)) accepted.push_back(std::move(*next));
    });
    const UniqueFd first = ConnectTo(port);
    const UniqueFd second = ConnectTo(port);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (accepted.size() < 2 && std::chrono::steady_clock::now() < deadline) loop.RunOnce(20);
    ASSERT_EQ(accepted.size(), 2u);
    for (const auto& socket : accepted) EXPECT_EQ(socket.peerAddress, "127.0.0.1");
}

class TcpConnectionTest : public ::testing::Test {
  protected:
    // One accepted connection, the client socket on its other end, and what
    // each side saw.
    struct Peer {
        // The client end stays with the test, so the test can read, write, reset or half-close it.
        UniqueFd client;
        std::unique_ptr<TcpConnection> conn;
        std::string arrived;  // through DataArrival
        // Sum of all counts reported by SendProgress.
        std::uint64_t progressed = 0;
        int completed = 0;
        std::vector<std::string> log;  // "complete", "error" and "close" in order
        int error = 0;
        bool inCall = false;  // set around Send and SendFile
        // Set if SendComplete ever ran while inCall was set, that is, from within Send or SendFile
        // rather than from the loop.
        bool completedInsideCall = false;
        std::string received;  // read by the client
        // Set once the client's recv returned 0 or an error other than EAGAIN or EINTR.
        bool clientSawEnd = false;

        void Send(std::string head, std::shared_ptr<const std::string> body = nullptr) {
            inCall = true;
            conn->Send(std::move(head), std::move(body));
            inCall = false;
        }
        void SendFile(UniqueFd file, off_t offset, std::uint64_t length, std::string head = {}) {
            inCall = true;
            // After this call, the connection's shared_ptr is the only owner of the file, so its
            // release is observable.
            conn->SendFile(std::make_shared<const UniqueFd>(std::move(file)), offset, length,
                           std::move(head));
            inCall = false;
        }
        // Reads what the client can without waiting.
        void Drain() {
            char buffer[65536];
            for (;;) {
                // The loop reads until nothing is left. Data is appended, 0 or a hard error such
                // as a reset marks the end, EAGAIN stops without an end, and EINTR retries.
                const ssize_t n = ::recv(client.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) {
                    received.append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                if (n == 0 || (errno != EAGAIN && errno != EINTR)) clientSawEnd = true;
                if (n == 0 || errno != EINTR) return;
            }
        }
    };
    using Adjust = std::function<void(Peer&, TcpConnection::Events&)>;

    void SetUp() override {
        // ASSERT in SetUp aborts the test before any Open uses an invalid listener.
        listener_ = ListenOnLoopback(false);
        ASSERT_TRUE(listener_.Valid());
    }

    // Connects a client and wraps the accepted socket; smallBuffers shrinks the
    // buffers on both ends. adjust may replace or wrap the recording events.
    std::unique_ptr<Peer> Open(bool smallBuffers = false, const Adjust& adjust = {}) {
        // The Peer is kept on the heap so its address stays fixed, because every event lambda
        // captures &p.
        auto peer = std::make_unique<Peer>();
        Peer& p = *peer;
        p.client = ConnectTo(PortOf(listener_.Get()), smallBuffers ? kSmallBuffer : 0);
        EXPECT_TRUE(p.client.Valid());
        EXPECT_TRUE(Readable(listener_.Get(), 1000));
        auto accepted = AcceptPending(listener_.Get());
        EXPECT_TRUE(accepted.HasValue());
        if (!accepted) return peer;
        // The server's send buffer is shrunk here, and the client's receive buffer in ConnectTo,
        // so large sends back up early.
        if (smallBuffers) {
            ::setsockopt(accepted->fd.Get(), SOL_SOCKET, SO_SNDBUF, &kSmallBuffer,
                         sizeof kSmallBuffer);
        }
        TcpConnection::Events events;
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
        // adjust sees the recording handlers and may copy one into its own wrapper, as later tests
        // do to act inside an event and still record it.
        if (adjust) adjust(p, events);
        // All handlers are final before the connection is built, so no event can reach a half-set
        // Events.
        p.conn = std::make_unique<TcpConnection>(loop_, std::move(accepted->fd), std::move(events));
        return peer;
    }

    // Turns the loop until done() holds; false when the time runs out first.
    bool RunUntil(const std::function<bool()>& done) {
        // The deadline is checked before each 20 ms turn, so a predicate that never holds ends the
        // wait after about 10 s.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop_.RunOnce(20);
        }
        return true;
    }
    // Turns the loop, the client reading along, until it holds size bytes and
    // completions sends have completed.
    bool RunUntilReceived(Peer& p, std::size_t size, int completions) {
        return RunUntil([&] {
            // Drain runs inside the predicate so the client keeps reading. Otherwise small buffers
            // would stall the sender and the size would never be reached.
            p.Drain();
            return p.received.size() >= size && p.completed >= completions;
        });
    }
    // Sends to a peer whose reset is already in, then exits 0 when that gave
    // Error and Close; run in a child, as a SIGPIPE would end the process.
    void SendToAVanishedPeer(bool fromFile) {
        const std::string path = temp_.Write("chunk.bin", Pattern(4096));
        auto peer = Open();
        Peer& p = *peer;
        // The client had no unread data, so this close is orderly. The next bytes it gets from the
        // server are answered with a reset.
        p.client.Reset();  // a plain close: the next bytes it gets are answered by a reset
        // "first" draws that reset.
        p.Send("first");
        // With no events requested, poll still reports an error or a hang-up. It waits up to 1 s
        // for the reset to arrive.
        pollfd gone{p.conn->Fd(), 0, 0};
        ::poll(&gone, 1, 1000);  // POLLERR once the reset is in
        if (fromFile) {
            p.SendFile(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), 0, 4096);
        } else {
            p.Send("second");
        }
        // These turns let the loop deliver whatever the failed send raised.
        Turns();
        // The log goes to stderr so a failed death test shows which events came.
        for (const auto& event : p.log) std::fprintf(stderr, "%s ", event.c_str());
        // The exit code is 0 only for exactly Error then Close, and 2 otherwise. It ends the child
        // process that EXPECT_EXIT runs.
        std::exit(p.log == std::vector<std::string>{"error", "close"} ? 0 : 2);
    }
    // A few more turns, for showing that nothing else happens.
    void Turns(int count = 5) {
        // Each turn waits at most 10 ms.
        for (int i = 0; i < count; ++i) loop_.RunOnce(10);
    }

    testing::TempFolder temp_;
    // Members are destroyed in reverse order: the listener, then the loop, then the temporary
    // folder. Peers are test locals and go before all three, so no TcpConnection outlives the
    // loop.
    EventLoop loop_;
    UniqueFd listener_;
};

// Five sends, counting "chained" from inside the first completion, must give exactly five
// completions, none of them inside a call. The empty send also completes but adds no bytes: the
// expected total is 3 + 3 MiB + 4 + 7, and progress must equal it.
TEST_F(TcpConnectionTest, SendCompleteFiresOncePerSendAndNeverInsideTheCall) {
    const std::string big = Pattern(3 * 1024 * 1024);
    auto peer = Open(true, [](Peer& p, TcpConnection::Events& events) {
        // The first completion sends more, from inside the event.
        events.SendComplete = [&p, record = events.SendComplete] {
            record();
            // Sending only on the first completion adds exactly one send. It runs with inCall set,
            // so its own completion is judged by the same rule.
            if (p.completed == 1) p.Send("chained");
        };
    });
    Peer& p = *peer;
    p.Send("");
    p.Send("abc");
    p.Send(big);
    p.Send("tail");
    // No completion yet, not even for "", which had nothing to write: completions come only from
    // the loop.
    EXPECT_EQ(p.completed, 0);
    const std::string expected = "abc" + big + "tail" + "chained";
    ASSERT_TRUE(RunUntilReceived(p, expected.size(), 5));
    Turns();
    EXPECT_EQ(p.completed, 5);
    EXPECT_FALSE(p.completedInsideCall);
    EXPECT_EQ(FirstDifference(p.received, expected), std::string::npos);
    EXPECT_EQ(p.progressed, expected.size());
}

// Nagle's rule holds a short send back until the peer acknowledged the last
// one; a kept connection turns it off once, and its sends still arrive whole.
TEST_F(TcpConnectionTest, SendWithoutDelayTurnsNaglesRuleOffAndSendsStillArrive) {
    auto peer = Open();
    Peer& p = *peer;
    // Reads TCP_NODELAY from the connection's own socket; 0 means Nagle's rule is in force.
    const auto noDelay = [&p] {
        int value = -1;
        socklen_t length = sizeof value;
        EXPECT_EQ(::getsockopt(p.conn->Fd(), IPPROTO_TCP, TCP_NODELAY, &value, &length), 0);
        return value;
    };
    EXPECT_EQ(noDelay(), 0);
    p.conn->SendWithoutDelay();
    // A second call must leave the option on.
    p.conn->SendWithoutDelay();
    EXPECT_NE(noDelay(), 0);
    p.Send("head");
    p.Send("body");
    // 8 bytes, "head" plus "body", and one completion each.
    ASSERT_TRUE(RunUntilReceived(p, 8, 2));
    EXPECT_EQ(p.received, "headbody");
}

TEST_F(TcpConnectionTest, LargeSendArrivesWholeAndInOrderThenCompletesOnce) {
    const std::string payload = Pattern(kLarge);
    // Where the head ends and the shared body begins: both parts span many writes.
    for (const std::size_t headSize : {kLarge, std::size_t{100000}, std::size_t{0}}) {
        SCOPED_TRACE("head of " + std::to_string(headSize) + " bytes");
        auto peer = Open(true);
        Peer& p = *peer;
        std::shared_ptr<const std::string> body;
        // The body stays null when the head already holds the whole payload.
        if (headSize < kLarge) body = std::make_shared<const std::string>(payload.substr(headSize));
        p.Send(payload.substr(0, headSize), body);
        // Progress below kLarge right after the call shows Send wrote only what the small buffers
        // took and left the rest to the loop.
        EXPECT_LT(p.progressed, kLarge) << "more than the socket buffers take at once";
        ASSERT_TRUE(RunUntilReceived(p, kLarge, 1));
        Turns();
        // A last drain after the extra turns would catch any bytes beyond kLarge.
        p.Drain();
        EXPECT_EQ(p.received.size(), kLarge);
        EXPECT_EQ(FirstDifference(p.received, payload), std::string::npos);
        EXPECT_EQ(p.progressed, kLarge);
        EXPECT_EQ(p.log, std::vector<std::string>{"complete"});
        // A finished send must leave the connection open.
        EXPECT_FALSE(p.clientSawEnd);
    }
}

TEST_F(TcpConnectionTest, SendFileSendsExactlyTheRangeAndClosesTheFile) {
    // The size is 3 MiB + 5, so the whole-file case does not end on a round boundary.
    const std::string content = Pattern(3 * 1024 * 1024 + 5);
    const std::string path = temp_.Write("range.bin", content);
    const struct {
        off_t offset;
        std::uint64_t length;
        std::string head;  // sent before the part, in the same send
    } cases[] = {
        {0, content.size(), ""},                          // the whole file
        {12345, 2 * 1024 * 1024 + 17, ""},                // over several sendfile steps
        {static_cast<off_t>(content.size() - 1), 1, ""},  // the last byte
        {100, 0, ""},                                     // nothing
        {7, 2048, "HTTP/1.1 200 OK\r\n\r\n"},             // a header and a short file
        {12345, 2 * 1024 * 1024 + 17, "head"},            // a header and a long one
        {100, 0, "head only"},                            // a header and nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + " length " + std::to_string(c.length));
        auto peer = Open(true);
        Peer& p = *peer;
        UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(file.Valid());
        // The number is kept because the descriptor moves into the send, and it is checked after
        // the send to see that it was closed.
        const int fileNumber = file.Get();
        p.SendFile(std::move(file), c.offset, c.length, c.head);
        // "END" queues behind the file, so a byte of the file arriving late or past its range
        // would show up after it.
        p.Send("END");  // queued behind: nothing of the file may follow it
        const std::string expected =
            c.head + content.substr(static_cast<std::size_t>(c.offset), c.length) + "END";
        ASSERT_TRUE(RunUntilReceived(p, expected.size(), 2));
        Turns();
        p.Drain();
        EXPECT_EQ(FirstDifference(p.received, expected), std::string::npos);
        EXPECT_EQ(p.progressed, expected.size());
        // Two completions: one for the file send, one for "END".
        EXPECT_EQ(p.log, (std::vector<std::string>{"complete", "complete"}));
        EXPECT_FALSE(p.completedInsideCall);
        EXPECT_FALSE(DescriptorOpen(fileNumber)) << "the file stays open after its send";
    }
}

TEST_F(TcpConnectionTest, SendFileOfAShortFileReportsErrorThenClose) {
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
    // Each range reaches past the end of the 1000-byte file, so the send must fail instead of
    // waiting for bytes that never come.
    for (const auto& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + " length " + std::to_string(c.length));
        auto peer = Open();
        Peer& p = *peer;
        p.SendFile(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), c.offset, c.length);
        // The wait ends when the client sees the connection end.
        ASSERT_TRUE(RunUntil([&] {
            p.Drain();
            return p.clientSawEnd;
        }));
        Turns();
        EXPECT_EQ(p.log, (std::vector<std::string>{"error", "close"}));
        EXPECT_NE(p.error, 0);
        EXPECT_TRUE(p.conn->Closed());
        // What arrived before the error is the file from the offset to its end. For {999, 2} that
        // is one byte. For offset 2000 the start is clamped to 1000, so nothing was sent.
        const auto start = std::min(static_cast<std::size_t>(c.offset), content.size());
        EXPECT_EQ(p.received, content.substr(start));
    }
}

TEST_F(TcpConnectionTest, DataArrivalDeliversTheClientsBytes) {
    auto peer = Open();
    Peer& p = *peer;
    const std::string request = "GET / HTTP/1.1\r\n\r\n";
    ASSERT_EQ(::send(p.client.Get(), request.data(), request.size(), 0),
              static_cast<ssize_t>(request.size()));
    ASSERT_TRUE(RunUntil([&] { return p.arrived.size() >= request.size(); }));
    EXPECT_EQ(p.arrived, request);

    // More than one read's worth, written as the socket takes it.
    const std::string body = Pattern(300 * 1024);
    std::size_t written = 0;
    // The client socket is non-blocking. Each call writes what fits while the turn lets the
    // connection read, so neither side stalls on the other.
    ASSERT_TRUE(RunUntil([&] {
        const ssize_t n =
            ::send(p.client.Get(), body.data() + written, body.size() - written, MSG_DONTWAIT);
        if (n > 0) written += static_cast<std::size_t>(n);
        return p.arrived.size() >= request.size() + body.size();
    }));
    EXPECT_EQ(FirstDifference(p.arrived, request + body), std::string::npos);
    // Plain arrivals raise no other event.
    EXPECT_TRUE(p.log.empty());
}

TEST_F(TcpConnectionTest, ReadThresholdHoldsSmallRunsUntilReadNowOrTheEnd) {
    auto peer = Open();
    Peer& p = *peer;
    // 1000 bytes stay below the 64 KiB mark, so ten turns pass without DataArrival.
    p.conn->SetReadThreshold(64 * 1024);
    const std::string first = Pattern(1000);
    ASSERT_EQ(::send(p.client.Get(), first.data(), first.size(), 0), 1000);
    Turns(10);
    EXPECT_TRUE(p.arrived.empty());  // below the mark: the loop is not told
    // ReadNow takes what is there all the same.
    p.conn->ReadNow();
    // ReadNow delivers the held bytes within the call.
    EXPECT_EQ(p.arrived, first);

    // The peer's end is heard however little came before it.
    ASSERT_EQ(::send(p.client.Get(), "tail", 4, 0), 4);
    // "tail" is again below the mark, so nothing is delivered yet.
    Turns(5);
    EXPECT_EQ(p.arrived, first);
    ::shutdown(p.client.Get(), SHUT_WR);
    // The half-close is an end of stream. The held "tail" is delivered first, then Close.
    ASSERT_TRUE(RunUntil([&] { return !p.log.empty(); }));
    EXPECT_EQ(p.arrived, first + "tail");
    EXPECT_EQ(p.log, std::vector<std::string>{"close"});
}

TEST_F(TcpConnectionTest, ArrivalsGoIntoTheRoomTheReaderOffers) {
    std::string room(100, '\0');
    std::vector<const char*> where;
    auto peer = Open(false, [&](Peer& p, TcpConnection::Events& events) {
        // Only 10 of the 100 bytes are offered, so the 25 bytes need at least three reads, 10 + 10
        // + 5.
        events.ArrivalRoom = [&room] { return std::span<char>(room.data(), 10); };
        events.DataArrival = [&p, &where](std::string_view bytes) {
            where.push_back(bytes.data());
            p.arrived.append(bytes);
        };
    });
    Peer& p = *peer;
    const std::string bytes = "twenty-five bytes of body";
    ASSERT_EQ(::send(p.client.Get(), bytes.data(), bytes.size(), 0), 25);
    ASSERT_TRUE(RunUntil([&] { return p.arrived.size() >= bytes.size(); }));
    EXPECT_EQ(p.arrived, bytes);
    // Read at most the room's size at a time, straight into it.
    ASSERT_GE(where.size(), 3u);
    // Every delivered view points at the start of the offered room, which shows the bytes were
    // read into it and not into a buffer of the connection's own.
    for (const char* at : where) EXPECT_EQ(at, room.data());
}

TEST_F(TcpConnectionTest, PeerClosingGivesCloseOnly) {
    auto peer = Open();
    Peer& p = *peer;
    // An orderly close with nothing pending must give Close alone, no Error.
    p.client.Reset();
    ASSERT_TRUE(RunUntil([&] { return !p.log.empty(); }));
    Turns();
    EXPECT_EQ(p.log, std::vector<std::string>{"close"});
    EXPECT_TRUE(p.conn->Closed());
}

TEST_F(TcpConnectionTest, PeerResetDuringLargeSendGivesErrorThenClose) {
    const std::string payload = Pattern(kLarge);
    const std::string path = temp_.Write("large.bin", payload);
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "SendFile" : "Send");
        auto peer = Open(true);
        Peer& p = *peer;
        // Linger on with a zero timeout makes the client's close send a reset instead of an
        // orderly end.
        const linger reset{1, 0};
        ::setsockopt(p.client.Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        if (fromFile) {
            p.SendFile(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), 0, kLarge);
        } else {
            p.Send(payload);
        }
        // Three turns let the send get going. 8 MiB through small buffers with no reader cannot
        // finish, as the next check confirms.
        Turns(3);
        ASSERT_EQ(p.completed, 0) << "the send must still be under way";
        p.client.Reset();  // with unread data and no linger: a reset
        ASSERT_TRUE(RunUntil([&] { return p.conn->Closed() && !p.log.empty(); }));
        Turns();
        EXPECT_EQ(p.log, (std::vector<std::string>{"error", "close"}));
        // The reset may show up as ECONNRESET or as EPIPE, depending on whether the connection
        // notices it while reading or while writing.
        EXPECT_TRUE(p.error == ECONNRESET || p.error == EPIPE) << p.error;

        // A send after the close must raise no further event.
        p.Send("late");
        Turns();
        EXPECT_EQ(p.log.size(), 2u);
    }
}

// A send to a peer that is gone fails with EPIPE; that must come back as Error
// and Close, not as a SIGPIPE that ends the process.
TEST_F(TcpConnectionTest, SendAfterThePeerHasGoneGivesErrorThenCloseWithoutSigpipe) {
    // EXPECT_EXIT runs the body in a child process and checks only its exit code; the empty
    // pattern matches any stderr.
    EXPECT_EXIT(SendToAVanishedPeer(false), ::testing::ExitedWithCode(0), "");
}

TEST_F(TcpConnectionTest, SendFileAfterThePeerHasGoneGivesErrorThenCloseWithoutSigpipe) {
    EXPECT_EXIT(SendToAVanishedPeer(true), ::testing::ExitedWithCode(0), "");
}

TEST_F(TcpConnectionTest, AfterCloseNoEventFires) {
    auto peer = Open(true);
    Peer& p = *peer;
    // This send fits in the buffer at once, but its completion would come from the loop, and Close
    // before any turn must cancel it.
    p.Send("done at once");  // its completion is still to come from the loop
    p.Send(Pattern(kLarge));
    // Progress is read before Close, so no later progress can go unnoticed.
    const auto progressed = p.progressed;
    p.conn->Close();
    EXPECT_TRUE(p.conn->Closed());
    p.Send("ignored");

    const std::string bytes = "more from the client";
    ::send(p.client.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // The client seeing the end shows Close really shut the socket.
    ASSERT_TRUE(RunUntil([&] {
        p.Drain();
        return p.clientSawEnd;
    })) << "the client sees the socket closed";
    Turns();
    EXPECT_TRUE(p.log.empty());
    EXPECT_TRUE(p.arrived.empty());
    EXPECT_EQ(p.progressed, progressed);
}

TEST_F(TcpConnectionTest, CloseInsideDataArrivalEndsTheEvents) {
    auto peer = Open(false, [](Peer& p, TcpConnection::Events& events) {
        events.DataArrival = [&p, record = events.DataArrival](std::string_view bytes) {
            record(bytes);
            p.conn->Close();
        };
    });
    Peer& p = *peer;
    // The data and the client's close go out together, so one turn may see both. After Close
    // inside DataArrival, the end must not add a Close or Error event.
    ASSERT_EQ(::send(p.client.Get(), "abc", 3, 0), 3);
    p.client.Reset();
    ASSERT_TRUE(RunUntil([&] { return p.conn->Closed(); }));
    Turns();
    EXPECT_EQ(p.arrived, "abc");
    EXPECT_TRUE(p.log.empty());
}

// A stale event: one handler closes another connection whose
// event is already in the same round.
TEST_F(TcpConnectionTest, ConnectionClosedByAnotherHandlerOfTheRoundGetsNoStaleEvent) {
    // Each connection's DataArrival closes the other. Both are readable before a single RunOnce,
    // so both events fall in the same round. Whichever runs first closes the other, whose stale
    // event must be dropped: one byte arrives in total and exactly one connection is closed.
    std::unique_ptr<Peer> peers[2];
    for (int i = 0; i < 2; ++i) {
        peers[i] = Open(false, [&peers, i](Peer&, TcpConnection::Events& events) {
            events.DataArrival = [&peers, i, record = events.DataArrival](std::string_view bytes) {
                record(bytes);
                // 1 - i picks the other peer.
                peers[1 - i]->conn->Close();
            };
        });
    }
    for (const auto& p : peers) {
        ASSERT_EQ(::send(p->client.Get(), "x", 1, 0), 1);
        ASSERT_TRUE(Readable(p->conn->Fd(), 1000));
    }
    // A single round, waiting up to 1 s, handles both ready sockets together.
    loop_.RunOnce(1000);
    Turns();
    EXPECT_EQ(peers[0]->arrived + peers[1]->arrived, "x");
    EXPECT_NE(peers[0]->conn->Closed(), peers[1]->conn->Closed());
    // A connection closed by a call gets no Close event.
    for (const auto& p : peers) EXPECT_TRUE(p->log.empty()) << ::testing::PrintToString(p->log);
}

TEST_F(TcpConnectionTest, CloseInsideSendProgressEndsTheEvents) {
    auto peer = Open(true, [](Peer& p, TcpConnection::Events& events) {
        events.SendProgress = [&p, record = events.SendProgress](std::uint64_t n) {
            record(n);
            p.conn->Close();
        };
    });
    Peer& p = *peer;
    p.Send(Pattern(kLarge));
    // Progress fires within Send, so the connection is already closed when Send returns, with most
    // of the 8 MiB still unsent.
    EXPECT_TRUE(p.conn->Closed());
    Turns();
    EXPECT_TRUE(p.log.empty()) << "events after Close(): " << ::testing::PrintToString(p.log);
    EXPECT_GT(p.progressed, 0u);
}

}  // namespace
}  // namespace tarnbrook
