// TCP sockets on the event loop with the events the server reacts to:
// connection request, data arrival, send progress, send complete, close, error.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/byte_stream.h"
#include "platform/event_loop.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace tarnbrook {

// Binds and listens on every address (IPv6 and IPv4) at the port; the error
// tells a port in use (EADDRINUSE) from one that needs privileges (EACCES).
Result<UniqueFd> ListenOnPort(std::uint16_t port);
// Whether the port can be bound and listened on right now, and if not, why.
Result<void> ProbeTcpPort(std::uint16_t port);

struct AcceptedSocket {
    UniqueFd fd;
    std::string peerAddress;  // dotted decimal for IPv4 (also IPv4-mapped), else IPv6 text
};
// The next pending connection of a listening socket; EAGAIN when none waits.
Result<AcceptedSocket> AcceptPending(int listenFd);

// The address and port the peer of a connected socket reached, as a URL
// names them: "192.0.2.7:8080", "[2001:db8::7]:8080"; "" when unknown.
std::string LocalAuthorityOf(int fd);

// Sends a short answer on a fresh connection without waiting (what does not
// fit at once is dropped) and closes it; for visitors turned away.
void AnswerAndClose(UniqueFd connection, std::string_view answer);

// A listening socket that reports each pending connection.
class TcpListener {
  public:
    TcpListener(EventLoop& loop, UniqueFd fd, std::function<void()> onConnectionRequest);
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;
    ~TcpListener();
    int Fd() const { return fd_.Get(); }
    // Stops and restarts reporting pending connections; they wait meanwhile.
    void Pause();
    void Resume();
    // True once the socket reported an error (it then reports nothing more).
    bool Failed() const { return failed_; }

  private:
    EventLoop& loop_;
    UniqueFd fd_;
    EventLoop::WatchId watch_ = 0;
    bool failed_ = false;
};

// One accepted connection. Sends are queued and written as the socket allows;
// SendComplete fires once per Send/SendFile when all of its bytes are written,
// always from the loop, never inside the Send call.
class TcpConnection final : public ByteStream {
  public:
    using Events = ByteStreamEvents;

    // When the loop starts watching the socket. A server that reads the
    // request at once (ReadNow) and answers it within the same event need
    // never register the socket with the loop at all.
    enum class Watching { FromStart, WhenNeeded };
    TcpConnection(EventLoop& loop, UniqueFd fd, Events events,
                  Watching watching = Watching::FromStart);
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;
    ~TcpConnection();

    // One send: head, then body when given. A shared body (a cached page)
    // goes out without being copied.
    void Send(std::string head, std::shared_ptr<const std::string> body = nullptr) override;
    // Sends length bytes of the file from offset with sendfile; this send's
    // hold on the file ends as soon as they are written. A file that ends
    // early is an error.
    void SendFile(std::shared_ptr<const UniqueFd> file, off_t offset, std::uint64_t length,
                  std::string head = {}) override;
    void SendFile(UniqueFd file, off_t offset, std::uint64_t length) {
        SendFile(std::make_shared<const UniqueFd>(std::move(file)), offset, length);
    }

    // Reads what has arrived without waiting for the loop to report it (a
    // request often comes with the connection); nothing when nothing waits.
    void ReadNow() override;
    void PauseInput() override;
    void ResumeInput() override;
    void SetReadThreshold(std::size_t bytes) override;
    void SendWithoutDelay() override;

    // Closes the socket now; later calls and events do nothing.
    void Close() override;
    bool Closed() const { return !fd_.Valid(); }
    int Fd() const { return fd_.Get(); }

  private:
    // One send: bytes in memory (head, then a shared body), or a file part.
    struct Pending {
        std::string bytes;
        std::shared_ptr<const std::string> body;
        std::size_t written = 0;  // of bytes, then of body
        std::shared_ptr<const UniqueFd> file;
        off_t fileOffset = 0;
        std::uint64_t fileRemaining = 0;
    };
    enum class Progress { Done, Blocked, Failed };
    Progress FlushMemory(Pending& item);
    Progress FlushFile(Pending& item);
    void Enqueue(Pending item);
    bool ReportProgress(std::uint64_t bytes);
    void OnEvents(std::uint32_t events);
    // Writes what the socket takes; returns the number of sends completed, or
    // nothing on a fatal error.
    std::optional<int> Flush();
    void UpdateInterest();
    std::uint32_t Interest() const;
    // Registers the socket with the loop unless that is done or the
    // connection is about to end with a completion already on its way.
    void WatchIfNeeded();
    void Watch();
    void Fail(int error);

    EventLoop& loop_;
    UniqueFd fd_;
    EventLoop::WatchId watch_ = 0;
    Events events_;
    std::size_t readThreshold_ = 1;
    std::deque<Pending> queue_;
    bool wantWrite_ = false;
    bool noDelay_ = false;
    bool inputEnded_ = false;
    bool inputPaused_ = false;
    int completionsOnTheirWay_ = 0;  // deferred SendComplete events
    // Shared with deferred completions so that they notice a closed socket.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnbrook
