#include "server/connection.h"

#include <algorithm>

#include "pages/http_headers.h"

namespace tarnbrook {
namespace {

// Body bytes held while the service decides what to do with them.
constexpr std::size_t kHeldBodyLimit = 256 * 1024;
// A fast body is read in runs of this many bytes: one wake-up of the loop
// per run, not one per packet, which spares the sender's side as much
// (a 1 GiB upload over loopback: about 2,000 thread switches, not 15,000).
constexpr std::uint64_t kBodyReadMark = 1 << 20;

}  // namespace

Connection* ConnectionHandle::Get() const {
    // The service holds every connection until a safe point after it closed,
    // so the pointer stays good for the rest of the event.
    const auto connection = connection_.lock();
    if (!connection || connection->IsClosed() || connection->RequestNumber() != request_)
        return nullptr;
    return connection.get();
}

std::size_t HeaderBlockLength(std::string_view answer) {
    const auto end = answer.find("\r\n\r\n");
    return end == std::string_view::npos ? answer.size() : end + 4;
}

Connection::Connection(ConnectionServices& services, int slot, std::string address)
    : services_(services), slot_(slot), peerAddress_(address), address_(std::move(address)) {}

Connection::~Connection() = default;

void Connection::Attach(std::unique_ptr<ByteStream> stream) {
    stream_ = std::move(stream);
    // The request often comes with the connection: no need to wait to be told.
    stream_->ReadNow();
}

std::span<char> Connection::ArrivalRoom() {
    if (state_ != State::Receiving || receive_.ended || receive_.full || !receive_.sink) return {};
    return receive_.sink->Room(receive_.remaining);
}

void Connection::OnArrival(std::string_view bytes) {
    services_.CountReceived(bytes.size());
    switch (state_) {
        case State::Reading:
            ReadRequest(bytes);
            return;
        case State::Receiving:
            TakeBody(bytes);
            return;
        case State::Closed:
            return;
        case State::Responding:
        case State::Sending:
        case State::Downloading:
        case State::Draining:
            KeepPipelined(ConsumeBody(bytes));
            if (state_ == State::Draining && bodyLeft_ == 0) StartNextRequest();
            return;
    }
}

void Connection::ReadRequest(std::string_view bytes) {
    // On a kept connection the header rule counts from the request's first byte.
    if (request_ > 0 && reader_.Size() == 0 && !bytes.empty()) services_.RequestBegun(*this);
    switch (reader_.Add(bytes)) {
        case RequestProgress::NeedMore:
            if (inputEnded_) Close();  // the rest will never come
            return;
        case RequestProgress::TooLong:
            // Said in one line, then closed: the rest is never read.
            reader_.Release();
            BeginAnswer();
            // Nothing of it was read: the access line names no method or target.
            method_.clear();
            target_.clear();
            headOnly_ = false;
            keep_ = false;
            SendAnswer(BuildHeaderFieldsTooLarge(FormatHttpDate()), 431);
            return;
        case RequestProgress::Complete:
            break;
    }
    BeginAnswer();
    const std::string_view block = reader_.HeaderBlock();
    services_.RequestRead(*this);
    const ParsedRequest request = ParseRequest(block);
    // Kept for the password check and a trusted proxy's client address.
    authorization_.reset();
    forwardedFor_.reset();
    if (auto value = HeaderValue(block, "Authorization")) authorization_ = std::string(*value);
    if (auto value = HeaderValue(block, "X-Forwarded-For")) forwardedFor_ = std::string(*value);
    // Only a request whose end is certain lets the next one be read after it.
    const RequestPersistence persistence = ReadPersistence(block);
    keep_ = persistence.keep && FramingIsTrustworthy(block);
    saysKeepAlive_ = persistence.saysKeepAlive;
    body_ = ReadBodyFraming(block);
    bodyLeft_ = body_.kind == BodyFraming::Kind::Length ? body_.length : 0;
    holdingBody_ = MethodSendsBody(request.method);
    const std::string rest = reader_.TakeRest();
    reader_.Release();
    KeepPipelined(ConsumeBody(rest));
    method_ = request.method;
    target_ = request.target;
    // A HEAD request gets every answer's header block alone.
    headOnly_ = request.method == "HEAD";
    services_.Respond(*this, request);
}

void Connection::BeginAnswer() {
    state_ = State::Responding;
    ++request_;
    // What the last request left is forgotten only now: the access line of
    // a connection that closes shows its last request.
    status_ = 0;
    bytesSent_ = 0;
    bodyBytes_ = 0;
    answerLogged_ = false;
    closeAfter_ = false;
    accessNote_.clear();
    address_ = peerAddress_;
}

std::string_view Connection::ConsumeBody(std::string_view bytes) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), bodyLeft_));
    bodyLeft_ -= count;
    // Held while the service decides; otherwise the answer does not use it.
    if (holdingBody_) HoldBody(bytes.substr(0, count));
    return bytes.substr(count);
}

void Connection::KeepPipelined(std::string_view bytes) {
    // After a request whose end is in doubt nothing is read as another one.
    if (bytes.empty() || !keep_) return;
    pipelined_.append(bytes);
    if (pipelined_.size() >= kPipelineLimit) PauseInput();
}

void Connection::OnSendProgress(std::uint64_t bytes) {
    bytesSent_ += bytes;
    services_.CountSent(bytes);
    services_.Progressed(*this);
}

void Connection::OnSendComplete() {
    // Completions come in order: an interim answer's is first.
    if (interimSends_ > 0) {
        --interimSends_;
        return;
    }
    switch (state_) {
        case State::Sending:
            if (--sendsLeft_ <= 0) AnswerSent();
            return;
        case State::Downloading:
            download_.sendBusy = false;
            // The last chunk went: the answer is over now, not at the next
            // tick (the slot and a kept connection's next request wait on it).
            if (download_.remaining == 0) {
                FinishDownload();
                return;
            }
            // Paced, the next chunk waits for the tick; unpaced it goes now.
            if (!download_.paced) SendNextChunk();
            return;
        default:
            return;
    }
}

void Connection::OnPeerClosed() {
    Close();
}

void Connection::OnInputEnded() {
    inputEnded_ = true;
    // Before the request is whole there is nothing to answer; a body cut
    // short cannot be answered either, nor ever end. An answer under way
    // goes out, and the requests sent ahead of the end are answered.
    if (state_ == State::Reading || state_ == State::Draining ||
        (state_ == State::Receiving && !receive_.ended))
        Close();
}

void Connection::OnError(int) {
    // A failed send or a reset peer: the answer cannot go on.
    Close();
}

void Connection::OnPaceTick() {
    if (state_ != State::Downloading || download_.sendBusy) return;
    SendNextChunk();
}

void Connection::SendAnswer(std::string answer, int status) {
    if (!AwaitsAnswer()) return;
    StopTakingBody();
    status_ = status;
    if (answer.empty()) {
        Close();
        return;
    }
    state_ = State::Sending;
    sendsLeft_ = 1;
    if (headOnly_) {
        answer.resize(HeaderBlockLength(answer));
        if (answer.ends_with("\r\n\r\n")) answer.insert(answer.size() - 2, headLines_);
    }
    stream_->Send(WithConnectionHeader(std::move(answer), DecideAfterAnswer(status)));
}

void Connection::SendAround(std::string head, std::shared_ptr<const UniqueFd> file,
                            std::uint64_t length, std::string tail, int status) {
    if (!AwaitsAnswer()) return;
    if (headOnly_) {
        SendAnswer(std::move(head), status);
        return;
    }
    StopTakingBody();
    status_ = status;
    state_ = State::Sending;
    sendsLeft_ = 3;
    stream_->Send(WithConnectionHeader(std::move(head), DecideAfterAnswer(status)));
    stream_->SendFile(std::move(file), 0, length);
    stream_->Send(std::move(tail));
}

void Connection::SendPage(std::string headers, std::shared_ptr<const std::string> body,
                          int status) {
    if (!AwaitsAnswer()) return;
    StopTakingBody();
    status_ = status;
    state_ = State::Sending;
    sendsLeft_ = 1;
    if (headOnly_) {
        body.reset();
        if (headers.ends_with("\r\n\r\n")) headers.insert(headers.size() - 2, headLines_);
    }
    stream_->Send(WithConnectionHeader(std::move(headers), DecideAfterAnswer(status)),
                  std::move(body));
}

void Connection::StartDownload(std::shared_ptr<const UniqueFd> file, std::string headers,
                               std::uint64_t offset, std::uint64_t length, int status,
                               std::chrono::milliseconds pace) {
    if (!AwaitsAnswer()) return;
    if (headOnly_) {
        SendAnswer(std::move(headers), status);
        return;
    }
    StopTakingBody();
    status_ = status;
    state_ = State::Downloading;
    download_ = Download{std::move(file), offset, length, pace.count() > 0, true, nullptr};
    services_.DownloadStartedOrEnded();
    std::string head = WithConnectionHeader(std::move(headers), DecideAfterAnswer(status));
    if (download_.paced) {
        services_.StartPacer(*this, pace);
    } else if (download_.file && length > 0) {
        // Unpaced, the first chunk goes with the header: a short file is one
        // segment on the wire, not a header and then its body.
        SendNextChunk(std::move(head));
        return;
    }
    stream_->Send(std::move(head));
}

void Connection::StartDownload(std::shared_ptr<DownloadBody> body, std::string headers,
                               std::uint64_t length, int status, std::chrono::milliseconds pace) {
    StartDownload(std::shared_ptr<const UniqueFd>(), std::move(headers), 0, length, status, pace);
    if (state_ == State::Downloading) download_.body = std::move(body);
}

void Connection::ReceiveBody(std::shared_ptr<BodySink> sink, std::uint64_t length) {
    if (state_ != State::Responding || !sink) return;
    state_ = State::Receiving;
    holdingBody_ = false;
    // From here the sink's count of what is still to come is the one kept.
    bodyLeft_ = 0;
    receive_ = Receive{std::move(sink), length, false, false};
    if (body_.expectContinue && length > 0) {
        ++interimSends_;
        stream_->Send(std::string(kContinueAnswer));
    }
    const std::string held = std::exchange(heldBody_, std::string());
    if (length == 0) {
        receive_.ended = true;
        receive_.sink->Ended();
    } else if (!held.empty()) {
        TakeBody(held);
    }
    if (state_ == State::Receiving && !receive_.ended && !receive_.full) ResumeInput();
    SetBodyReadMark();
}

void Connection::ResumeBody() {
    if (state_ != State::Receiving) return;
    receive_.full = false;
    ResumeInput();
}

void Connection::AddHeadHeader(std::string_view line) {
    headLines_.append(line).append("\r\n");
}

void Connection::HoldBody(std::string_view bytes) {
    if (bytes.empty()) return;
    heldBody_.append(bytes);
    // The rest waits in the socket until the service has decided.
    if (heldBody_.size() >= kHeldBodyLimit) PauseInput();
}

void Connection::TakeBody(std::string_view bytes) {
    // A body that keeps arriving is progress: the sweep leaves it alone.
    services_.Progressed(*this);
    const std::uint64_t count =
        receive_.ended ? 0 : std::min<std::uint64_t>(bytes.size(), receive_.remaining);
    // What follows the body is the next request's.
    KeepPipelined(bytes.substr(static_cast<std::size_t>(count)));
    if (count == 0) return;
    receive_.remaining -= count;
    bodyBytes_ += count;
    const bool room = receive_.sink->Take(bytes.substr(0, count));
    if (receive_.remaining == 0) {
        receive_.ended = true;
        SetBodyReadMark();
        receive_.sink->Ended();
        return;
    }
    SetBodyReadMark();
    if (!room) {
        receive_.full = true;
        PauseInput();
    }
}

void Connection::SetBodyReadMark() {
    if (!stream_) return;
    // The mark never exceeds what is still to come, or the last bytes would
    // never be reported.
    const bool receiving = state_ == State::Receiving && !receive_.ended && receive_.sink;
    stream_->SetReadThreshold(receiving ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                              receive_.remaining, kBodyReadMark))
                                        : 1);
}

void Connection::CatchUp() {
    if (state_ == State::Receiving && !receive_.ended && !receive_.full && stream_)
        stream_->ReadNow();
}

void Connection::StopTakingBody() {
    // What a sink did not take of its body is still to be read past.
    if (state_ == State::Receiving && !receive_.ended) bodyLeft_ = receive_.remaining;
    holdingBody_ = false;
    heldBody_.clear();
    heldBody_.shrink_to_fit();
    // The sink had its say: the answer is its outcome.
    receive_.sink.reset();
    SetBodyReadMark();
    // What the client still sends is read and dropped until the answer has gone.
    ResumeInput();
}

void Connection::PauseInput() {
    if (inputPaused_ || !stream_) return;
    inputPaused_ = true;
    stream_->PauseInput();
}

void Connection::ResumeInput() {
    // Requests sent far ahead keep reading waiting until they are answered.
    if (!inputPaused_ || !stream_ || pipelined_.size() >= kPipelineLimit) return;
    inputPaused_ = false;
    stream_->ResumeInput();
}

void Connection::SendNextChunk(std::string head) {
    if (download_.remaining == 0) {
        FinishDownload();
        return;
    }
    const std::uint64_t chunk = std::min(download_.remaining, kChunkSize);
    if (download_.body) {
        std::optional<std::string> bytes = download_.body->Next(chunk);
        // A body that cannot go on, or would overrun its length, ends short.
        if (!bytes || bytes->empty() || bytes->size() > chunk) {
            Close();
            return;
        }
        download_.remaining -= bytes->size();
        download_.sendBusy = true;
        stream_->Send(std::move(*bytes));
        return;
    }
    const auto offset = static_cast<off_t>(download_.nextOffset);
    download_.nextOffset += chunk;
    download_.remaining -= chunk;
    download_.sendBusy = true;
    stream_->SendFile(download_.file, offset, chunk, std::move(head));
}

void Connection::FinishDownload() {
    if (download_.paced) services_.StopPacer(*this);
    download_ = Download{};
    state_ = State::Sending;
    services_.DownloadStartedOrEnded();
    AnswerSent();
}

AfterAnswer Connection::DecideAfterAnswer(int status) {
    // A refusal, and an answer after which the byte stream is in doubt,
    // close; so does one whose unused body is too large to read through.
    // Requests sent whole before the client's end are still answered.
    closeAfter_ = !keep_ || (inputEnded_ && pipelined_.empty()) || status == 400 || status == 408 ||
                  status == 431 || status == 503 || bodyLeft_ > kDrainLimit;
    if (closeAfter_) return AfterAnswer::Close;
    return saysKeepAlive_ ? AfterAnswer::KeepAlive : AfterAnswer::Keep;
}

void Connection::LogAnswer() {
    if (status_ == 0 || answerLogged_) return;
    answerLogged_ = true;
    services_.AnswerEnded(*this);
}

void Connection::AnswerSent() {
    LogAnswer();
    // Whatever of this request still comes back late finds it over.
    ++request_;
    // Requests that came before the client's end are still answered.
    if (closeAfter_ || (inputEnded_ && pipelined_.empty())) {
        Close();
        return;
    }
    if (bodyLeft_ > 0) {
        // The rest of the body is read and dropped before the next request.
        state_ = State::Draining;
        ResumeInput();
        return;
    }
    StartNextRequest();
}

void Connection::StartNextRequest() {
    state_ = State::Reading;
    // Kept for another answer: short sends must not wait on the peer's
    // delayed acknowledgements from now on.
    if (stream_) stream_->SendWithoutDelay();
    reader_ = RequestReader();
    receive_ = Receive{};
    holdingBody_ = false;
    heldBody_.clear();
    headLines_.clear();
    sendsLeft_ = 0;
    services_.WaitingForRequest(*this);
    const std::string ahead = std::exchange(pipelined_, std::string());
    ResumeInput();
    if (!ahead.empty()) ReadRequest(ahead);
}

void Connection::Close() {
    if (state_ == State::Closed) return;
    // An answer cut short has its access line too.
    LogAnswer();
    const bool wasDownloading = state_ == State::Downloading;
    const bool bodyCut = state_ == State::Receiving && !receive_.ended && receive_.sink;
    state_ = State::Closed;
    // The sink keeps what arrived (a partial upload to continue later).
    if (bodyCut) receive_.sink->Abandoned();
    receive_.sink.reset();
    if (stream_) stream_->Close();
    download_.file.reset();
    download_.body.reset();
    if (wasDownloading) {
        services_.StopPacer(*this);
        services_.DownloadStartedOrEnded();
    }
    services_.Closed(*this);
}

}  // namespace tarnbrook
