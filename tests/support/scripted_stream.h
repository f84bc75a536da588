// A connection's byte stream and services driven by a test instead of a socket
// and the service. The stream keeps every send and lets the test decide when
// and how many of its bytes go out; it reports to its connection as the socket
// does: progress as bytes go, one completion per send in order, the peer's
// close and errors, never inside a call from the connection and nothing once
// the connection has closed it.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/byte_stream.h"
#include "server/connection.h"

namespace tarnbrook::testing {

// One Send or SendFile as the connection gave it (a file part may carry a
// head before it).
struct SentItem {
    bool isFile = false;
    std::string head;
    std::string body;  // a copy of the shared body, when one was given
    bool hasBody = false;
    off_t fileOffset = 0;
    std::uint64_t fileLength = 0;
    // What the file held there when the part was given; shorter than
    // fileLength when the file ends early.
    std::string fileBytes;
    // Sends still in flight when this one was given.
    std::size_t pendingBefore = 0;
    bool afterClose = false;
    std::uint64_t written = 0;
    bool completed = false;

    std::uint64_t Size() const { return head.size() + (isFile ? fileLength : body.size()); }
    // Of Size(), the bytes that can go (a file may end early).
    std::uint64_t Available() const { return isFile ? head.size() + fileBytes.size() : Size(); }
    // The bytes this send puts on the wire (as far as the file holds them).
    std::string Bytes() const { return head + (isFile ? fileBytes : body); }
};

class ScriptedStream final : public ByteStream {
  public:
    // Attaches a new stream to the connection, which owns it; waiting holds
    // bytes that came with the connection (delivered by ReadNow).
    static ScriptedStream& AttachTo(const std::shared_ptr<Connection>& connection,
                                    std::string waiting = {}) {
        auto stream = std::unique_ptr<ScriptedStream>(new ScriptedStream(connection));
        stream->waiting_ = std::move(waiting);
        ScriptedStream& kept = *stream;
        connection->Attach(std::move(stream));
        return kept;
    }

    // ByteStream.
    void Send(std::string head, std::shared_ptr<const std::string> body = nullptr) override {
        SentItem item;
        item.head = std::move(head);
        if (body) {
            item.body = *body;
            item.hasBody = true;
        }
        Record(std::move(item));
    }
    void SendFile(std::shared_ptr<const UniqueFd> file, off_t offset, std::uint64_t length,
                  std::string head = {}) override {
        SentItem item;
        item.isFile = true;
        item.head = std::move(head);
        item.fileOffset = offset;
        item.fileLength = length;
        item.fileBytes.resize(length);
        std::uint64_t got = 0;
        while (file && got < length) {
            const ssize_t n = ::pread(file->Get(), item.fileBytes.data() + got, length - got,
                                      offset + static_cast<off_t>(got));
            if (n <= 0) break;
            got += static_cast<std::uint64_t>(n);
        }
        item.fileBytes.resize(got);
        Record(std::move(item));
    }
    void ReadNow() override {
        ++readNowCalls_;
        if (waiting_.empty()) return;
        Arrive(std::exchange(waiting_, std::string()));
    }
    // Input pauses are recorded; the test still decides what arrives.
    void PauseInput() override {
        paused_ = true;
        ++pauseCalls_;
    }
    void ResumeInput() override { paused_ = false; }
    // Recorded as the number of sends made before the first call.
    void SendWithoutDelay() override {
        if (!promptFrom_) promptFrom_ = sent_.size();
    }
    void Close() override {
        closed_ = true;
        ++closeCalls_;
    }

    // The peer sends bytes.
    void Arrive(std::string_view bytes) {
        if (Ended()) return;
        if (auto c = connection_.lock()) c->OnArrival(bytes);
    }
    // Up to n bytes of the oldest pending send go out: progress, then its
    // completion once all of it went. A file part that ends early fails the
    // stream as the socket does. Returns the bytes that went.
    std::uint64_t Write(std::uint64_t n) {
        if (Ended() || next_ >= sent_.size()) return 0;
        auto connection = connection_.lock();
        if (!connection) return 0;
        const std::size_t index = next_;
        const SentItem& item = sent_[index];
        const std::uint64_t available = item.Available() - item.written;
        if (available == 0 && item.written < item.Size()) {
            Fail(EIO);
            return 0;
        }
        const std::uint64_t count = std::min(n, available);
        sent_[index].written += count;
        if (count > 0) connection->OnSendProgress(count);
        if (sent_[index].written == sent_[index].Size() && !Ended()) {
            sent_[index].completed = true;
            ++next_;
            connection->OnSendComplete();
        }
        return count;
    }
    // The rest of the oldest pending send goes out.
    std::uint64_t WriteRest() {
        if (next_ >= sent_.size()) return 0;
        return Write(sent_[next_].Size() - sent_[next_].written);
    }
    // A send fails or the peer resets: the error, then the close that follows it.
    void Fail(int error) {
        if (Ended()) return;
        failed_ = true;
        auto connection = connection_.lock();
        if (!connection) return;
        connection->OnError(error);
        if (!closed_) connection->OnPeerClosed();
    }
    // The peer has finished sending (it shut down its side of the connection).
    void EndInput() {
        if (Ended()) return;
        if (auto c = connection_.lock()) c->OnInputEnded();
    }
    // The peer closes its side.
    void PeerClose() {
        if (Ended()) return;
        peerClosed_ = true;
        if (auto c = connection_.lock()) c->OnPeerClosed();
    }

    // Closed by the connection.
    bool Closed() const { return closed_; }
    // Nothing more is reported: closed, failed or closed by the peer.
    bool Ended() const { return closed_ || failed_ || peerClosed_; }
    int CloseCalls() const { return closeCalls_; }
    int ReadNowCalls() const { return readNowCalls_; }
    bool InputPaused() const { return paused_; }
    int PauseCalls() const { return pauseCalls_; }
    // How many sends preceded the connection's request for prompt sends;
    // nothing when it never asked.
    std::optional<std::size_t> PromptSendsFrom() const { return promptFrom_; }
    const std::vector<SentItem>& Sent() const { return sent_; }
    std::size_t PendingCount() const { return sent_.size() - next_; }
    // The send now going out, or nullptr when none is pending.
    const SentItem* OldestPending() const { return next_ < sent_.size() ? &sent_[next_] : nullptr; }
    // Every byte that went out, in order.
    std::string Output() const {
        std::string out;
        for (const SentItem& item : sent_) out += item.Bytes().substr(0, item.written);
        return out;
    }
    std::size_t SendsAfterClose() const {
        std::size_t count = 0;
        for (const SentItem& item : sent_) count += item.afterClose ? 1 : 0;
        return count;
    }

  private:
    explicit ScriptedStream(std::weak_ptr<Connection> connection)
        : connection_(std::move(connection)) {}

    void Record(SentItem item) {
        item.pendingBefore = PendingCount();
        item.afterClose = closed_;
        sent_.push_back(std::move(item));
    }

    std::weak_ptr<Connection> connection_;
    std::string waiting_;
    std::vector<SentItem> sent_;
    std::size_t next_ = 0;  // the oldest send not yet complete
    std::optional<std::size_t> promptFrom_;
    bool closed_ = false;
    bool failed_ = false;
    bool peerClosed_ = false;
    int closeCalls_ = 0;
    int readNowCalls_ = 0;
    bool paused_ = false;
    int pauseCalls_ = 0;
};

// The service's side of a connection, recorded. The test answers each request
// with the responder it sets; without one a request stays unanswered.
class FakeServices : public ConnectionServices {
  public:
    // What the connection showed when it closed: the access line's fields.
    struct ClosedRecord {
        int status = 0;
        std::string method;
        std::string target;
        std::uint64_t bytesSent = 0;
        bool pacerRunning = false;
    };

    std::function<void(Connection&, const ParsedRequest&)> responder;

    std::vector<ParsedRequest> requests;
    int pacerStarts = 0;
    int pacerStops = 0;
    bool pacerRunning = false;
    std::chrono::milliseconds pacerInterval{0};
    std::vector<std::string> remarks;
    int requestsRead = 0;
    int progressMarks = 0;
    int downloadEvents = 0;
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
    std::vector<ClosedRecord> closed;
    // Requests routed after the connection closed.
    int respondsAfterClose = 0;

    void Respond(Connection& connection, const ParsedRequest& request) override {
        if (!closed.empty()) ++respondsAfterClose;
        requests.push_back(request);
        if (responder) responder(connection, request);
    }
    void StartPacer(Connection&, std::chrono::milliseconds interval) override {
        ++pacerStarts;
        pacerRunning = true;
        pacerInterval = interval;
    }
    void StopPacer(Connection&) override {
        ++pacerStops;
        pacerRunning = false;
    }
    void SetRemark(Connection&, std::string_view remark) override { remarks.emplace_back(remark); }
    void RequestRead(Connection&) override { ++requestsRead; }
    void Progressed(Connection&) override { ++progressMarks; }
    void DownloadStartedOrEnded() override { ++downloadEvents; }
    void CountReceived(std::uint64_t bytes) override { received += bytes; }
    void CountSent(std::uint64_t bytes) override { sent += bytes; }
    void Closed(Connection& connection) override {
        closed.push_back({connection.Status(), connection.Method(), connection.Target(),
                          connection.BytesSent(), pacerRunning});
    }
    // One record per answered request, as its access line shows it.
    std::vector<ClosedRecord> answers;
    int waits = 0;  // a kept connection waited for its next request
    int begun = 0;  // a kept connection's next request began
    void AnswerEnded(Connection& connection) override {
        answers.push_back({connection.Status(), connection.Method(), connection.Target(),
                           connection.BytesSent(), pacerRunning});
    }
    void WaitingForRequest(Connection&) override { ++waits; }
    void RequestBegun(Connection&) override { ++begun; }
};

}  // namespace tarnbrook::testing
