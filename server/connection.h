// One visitor's connection: a small state machine that reads a request,
// hands it to the service to be routed and answered, sends the answer (a
// download chunk by chunk at the owner's pace), then reads the next request
// on the same connection or closes. Requests sent ahead (pipelined) wait
// until the answer before them is whole. It owns everything of its slot and
// talks to the peer only through a ByteStream, so tests and fuzzers can
// drive it without sockets or an event loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/byte_stream.h"
#include "server/persistence.h"
#include "server/request_reader.h"
#include "server/request_text.h"
#include "server/uploads/upload_request.h"

namespace tarnbrook {

class Connection;

// The length of an answer's header block, up to and including its empty line
// (the whole text when it has none).
std::size_t HeaderBlockLength(std::string_view answer);

// Names one request of a connection without keeping it: once the
// connection has closed, or has gone on to its next request, Get() gives
// nothing, even when its slot number serves another visitor.
class ConnectionHandle {
  public:
    ConnectionHandle() = default;
    ConnectionHandle(std::weak_ptr<Connection> connection, std::uint64_t request)
        : connection_(std::move(connection)), request_(request) {}
    // The live connection, or nullptr once it has closed or moved on. Valid
    // for the rest of the current event: connections are freed only between
    // events.
    Connection* Get() const;

  private:
    std::weak_ptr<Connection> connection_;
    std::uint64_t request_ = 0;
};

// What a connection needs from the service that holds it.
class ConnectionServices {
  public:
    virtual ~ConnectionServices() = default;
    // A whole request has arrived: route it and answer through the connection.
    virtual void Respond(Connection& connection, const ParsedRequest& request) = 0;
    // A paced download wants OnPaceTick every interval until it ends.
    virtual void StartPacer(Connection& connection, std::chrono::milliseconds interval) = 0;
    virtual void StopPacer(Connection& connection) = 0;
    virtual void SetRemark(Connection& connection, std::string_view remark) = 0;
    // The whole request has arrived / the peer accepted bytes of the answer:
    // what the sweep measures stalls from.
    virtual void RequestRead(Connection& connection) = 0;
    virtual void Progressed(Connection& connection) = 0;
    // A download started or ended.
    virtual void DownloadStartedOrEnded() = 0;
    // An answer has ended (wholly sent, or cut short by the close): the
    // access line's moment. Called once per answered request.
    virtual void AnswerEnded(Connection& connection) { (void)connection; }
    // A kept connection waits for its next request / its first byte came.
    virtual void WaitingForRequest(Connection& connection) { (void)connection; }
    virtual void RequestBegun(Connection& connection) { (void)connection; }
    virtual void CountReceived(std::uint64_t bytes) = 0;
    virtual void CountSent(std::uint64_t bytes) = 0;
    // The connection has closed; its slot is free (called once).
    virtual void Closed(Connection& connection) = 0;
};

// A download's body made while it goes out (a folder as one archive): asked
// for the next bytes each time the last ones have gone.
class DownloadBody {
  public:
    virtual ~DownloadBody() = default;
    // The next bytes, at most maxBytes and at least one. Nothing when the
    // body cannot go on: the connection then closes, its answer cut short.
    virtual std::optional<std::string> Next(std::size_t maxBytes) = 0;
};

// Where a request's body goes once the service takes it (an upload's writer).
// Called on the event thread only; it never calls back into the connection.
class BodySink {
  public:
    virtual ~BodySink() = default;
    // The next bytes of the body. False: no room for more now; the
    // connection stops reading until it is told to go on (ResumeBody).
    virtual bool Take(std::string_view bytes) = 0;
    // Memory of the sink's own where the connection may receive up to most
    // of the next bytes, handing them to Take in place (one copy less). Empty:
    // the sink has none, and Take copies.
    virtual std::span<char> Room(std::uint64_t most) {
        (void)most;
        return {};
    }
    // Every byte of the body has been taken.
    virtual void Ended() = 0;
    // The connection closed before the body ended.
    virtual void Abandoned() = 0;
};

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(ConnectionServices& services, int slot, std::string address);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // The stream the connection talks through; its events come back to the
    // On... members below.
    void Attach(std::unique_ptr<ByteStream> stream);

    // Stream events.
    void OnArrival(std::string_view bytes);
    // Where the next bytes may be received: a body's sink's own memory.
    std::span<char> ArrivalRoom();
    void OnSendProgress(std::uint64_t bytes);
    void OnSendComplete();
    void OnPeerClosed();
    // The peer has finished sending (it shut down its side): a request that
    // arrived whole is still answered.
    void OnInputEnded();
    void OnError(int error);
    // The pacer's tick while a paced download runs.
    void OnPaceTick();

    // Answers, given by the responders: one per request. Once it has gone,
    // the connection reads the next request, or closes when the client or
    // the answer asks for that. A whole answer in one piece. Empty: closed
    // without an answer.
    void SendAnswer(std::string answer, int status);
    // Headers and a shared page body, sent without copying the body.
    void SendPage(std::string headers, std::shared_ptr<const std::string> body, int status);
    // head, then length bytes of the file from its start, then tail: one
    // answer of three sends (a large plug-in answer inside its page).
    void SendAround(std::string head, std::shared_ptr<const UniqueFd> file, std::uint64_t length,
                    std::string tail, int status);
    // Headers, then length bytes of the file from offset, one chunk of at
    // most chunkSize per pace tick (pace 0: each chunk as soon as the last
    // has gone). The file was opened once for this download and every chunk
    // comes from it.
    void StartDownload(std::shared_ptr<const UniqueFd> file, std::string headers,
                       std::uint64_t offset, std::uint64_t length, int status,
                       std::chrono::milliseconds pace);
    // The same download with a body of length bytes made as it goes.
    void StartDownload(std::shared_ptr<DownloadBody> body, std::string headers,
                       std::uint64_t length, int status, std::chrono::milliseconds pace);
    // Takes the request's body (length bytes, those that came with the
    // request first) into sink; a client that expects it is told "100
    // Continue" first. The answer follows later, when the sink is done.
    void ReceiveBody(std::shared_ptr<BodySink> sink, std::uint64_t length);
    // The sink has room again: reading goes on.
    void ResumeBody();
    // Reads a body's bytes that wait below the read mark (the sweep's
    // call: a sender that paused mid-body is still heard).
    void CatchUp();
    // A header line ("Upload-Offset: 12") added to the answer of a HEAD request.
    void AddHeadHeader(std::string_view line);
    // Ends the connection now, without (more of) an answer.
    void Close();
    // The connection table's remark for this connection.
    void SetRemark(std::string_view remark) { services_.SetRemark(*this, remark); }

    ConnectionHandle Handle() { return ConnectionHandle(weak_from_this(), request_); }
    // Counts the requests read on this connection (the current one's number).
    std::uint64_t RequestNumber() const { return request_; }
    bool IsClosed() const { return state_ == State::Closed; }
    bool Downloading() const { return state_ == State::Downloading; }
    // The peer has finished sending (or gone: the two look alike until
    // something is sent).
    bool InputEnded() const { return inputEnded_; }
    int Slot() const { return slot_; }
    // The client's address: the peer's own, or the one a trusted proxy
    // forwarded. Access lines and plug-ins see this one.
    const std::string& Address() const { return address_; }
    void SetClientAddress(std::string address) { address_ = std::move(address); }
    // The address of the socket's other end.
    const std::string& PeerAddress() const { return peerAddress_; }
    // Header values of the request, once it has arrived whole.
    const std::optional<std::string>& Authorization() const { return authorization_; }
    const std::optional<std::string>& ForwardedFor() const { return forwardedFor_; }
    // A word for the access line after the status ("password refused").
    const std::string& AccessNote() const { return accessNote_; }
    void SetAccessNote(std::string note) { accessNote_ = std::move(note); }
    // What the access line shows.
    const std::string& Method() const { return method_; }
    const std::string& Target() const { return target_; }
    int Status() const { return status_; }  // 0: no answer was given
    std::uint64_t BytesSent() const { return bytesSent_; }
    // The body a PUT or POST announced, and how many of its bytes were taken.
    const BodyFraming& Body() const { return body_; }
    std::uint64_t BodyBytesReceived() const { return bodyBytes_; }

    static constexpr std::uint64_t kChunkSize = 1048576;
    // A body the answer does not use is read and dropped up to this size; a
    // larger one closes the connection after the answer instead.
    static constexpr std::uint64_t kDrainLimit = 1 << 20;
    // Bytes of requests sent ahead that are held while an answer goes out;
    // past it reading waits.
    static constexpr std::size_t kPipelineLimit = 64 * 1024;

  private:
    enum class State {
        Reading,      // the header block has not ended yet
        Responding,   // routed; the answer is being prepared
        Sending,      // one answer in flight; closes when it has gone
        Downloading,  // headers and chunks of a file
        Receiving,    // a body goes to its sink; the answer follows
        Draining,     // the answer has gone; the rest of an unused body is read and dropped
        Closed,
    };
    struct Download {
        std::shared_ptr<const UniqueFd> file;
        std::uint64_t nextOffset = 0;
        std::uint64_t remaining = 0;
        bool paced = false;
        bool sendBusy = false;
        std::shared_ptr<DownloadBody> body;  // instead of the file
    };

    // The request has been read and its one answer not given yet.
    bool AwaitsAnswer() const { return state_ == State::Responding || state_ == State::Receiving; }
    // A request has been read (or refused unread): its answer is awaited.
    void BeginAnswer();
    // Takes the bytes of a request that has not ended yet.
    void ReadRequest(std::string_view bytes);
    // Bytes after a request's header block: the rest of its body first
    // (held or dropped), then the start of requests sent ahead (kept).
    std::string_view ConsumeBody(std::string_view bytes);
    void KeepPipelined(std::string_view bytes);
    // The answer's header block says whether the connection stays.
    AfterAnswer DecideAfterAnswer(int status);
    // The whole answer has gone: the next request, or the close.
    void AnswerSent();
    void StartNextRequest();
    void LogAnswer();
    // A body's bytes before the service takes it are held, up to a bound;
    // once an answer is given instead they are dropped again.
    void HoldBody(std::string_view bytes);
    void TakeBody(std::string_view bytes);
    void StopTakingBody();
    // While a body arrives the loop is told of input once a run of it waits.
    void SetBodyReadMark();
    void PauseInput();
    void ResumeInput();
    // head, when given, goes out first in the same send (a file part only).
    void SendNextChunk(std::string head = {});
    void FinishDownload();

    ConnectionServices& services_;
    int slot_;
    std::string peerAddress_;
    std::string address_;
    std::optional<std::string> authorization_;
    std::optional<std::string> forwardedFor_;
    std::string accessNote_;
    std::unique_ptr<ByteStream> stream_;
    State state_ = State::Reading;
    RequestReader reader_;
    std::string method_;
    std::string target_;
    int status_ = 0;
    bool headOnly_ = false;
    bool inputEnded_ = false;
    int sendsLeft_ = 0;  // of the answer being sent
    std::uint64_t bytesSent_ = 0;
    Download download_;
    BodyFraming body_;
    bool holdingBody_ = false;
    std::string heldBody_;
    bool inputPaused_ = false;
    // This request's persistence and framing, read with its header block.
    bool keep_ = false;
    bool saysKeepAlive_ = false;
    bool closeAfter_ = false;     // decided with the answer's header block
    std::uint64_t bodyLeft_ = 0;  // of this request's body, bytes not arrived yet
    std::string pipelined_;       // the start of the requests after this one
    std::uint64_t request_ = 0;
    bool answerLogged_ = false;
    struct Receive {
        std::shared_ptr<BodySink> sink;
        std::uint64_t remaining = 0;
        bool ended = false;
        bool full = false;  // the sink said it has no room
    };
    Receive receive_;
    std::uint64_t bodyBytes_ = 0;
    int interimSends_ = 0;  // "100 Continue" answers not yet gone
    std::string headLines_;
};

}  // namespace tarnbrook
