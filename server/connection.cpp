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
    if (!connection || connection->IsClosed()) return nullptr;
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
    if (state_ == State::Receiving) {
        TakeBody(bytes);
        return;
    }
    if (state_ == State::Responding && holdingBody_) {
        HoldBody(bytes);
        return;
    }
    // Other bytes after the request (a body no one takes, anything during a
    // download) are read and dropped.
    if (state_ != State::Reading) return;
    switch (reader_.Add(bytes)) {
        case RequestProgress::NeedMore:
            return;
        case RequestProgress::TooLong:
            // Said in one line, then closed: the rest is never read.
            reader_.Release();
            SendAnswer(BuildHeaderFieldsTooLarge(FormatHttpDate()), 431);
            return;
        case RequestProgress::Complete:
            break;
    }
    state_ = State::Responding;
    services_.RequestRead(*this);
    const ParsedRequest request = ParseRequest(reader_.HeaderBlock());
    // Kept for the password check and a trusted proxy's client address.
    if (auto value = HeaderValue(reader_.HeaderBlock(), "Authorization"))
        authorization_ = std::string(*value);
    if (auto value = HeaderValue(reader_.HeaderBlock(), "X-Forwarded-For"))
        forwardedFor_ = std::string(*value);
    if (MethodSendsBody(request.method)) {
        body_ = ReadBodyFraming(reader_.HeaderBlock());
        holdingBody_ = true;
        HoldBody(reader_.TakeRest());
    }
    reader_.Release();
    method_ = request.method;
    target_ = request.target;
    // A HEAD request gets every answer's header block alone.
    headOnly_ = request.method == "HEAD";
    services_.Respond(*this, request);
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
            if (--sendsLeft_ <= 0) Close();
            return;
        case State::Downloading:
            download_.sendBusy = false;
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
    // short cannot be answered either.
    if (state_ == State::Reading || (state_ == State::Receiving && !receive_.ended)) Close();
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
    if (state_ == State::Closed) return;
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
    stream_->Send(std::move(answer));
}

void Connection::SendAround(std::string head, std::shared_ptr<const UniqueFd> file,
                            std::uint64_t length, std::string tail, int status) {
    if (state_ == State::Closed) return;
    if (headOnly_) {
        SendAnswer(std::move(head), status);
        return;
    }
    StopTakingBody();
    status_ = status;
    state_ = State::Sending;
    sendsLeft_ = 3;
    stream_->Send(std::move(head));
    stream_->SendFile(std::move(file), 0, length);
    stream_->Send(std::move(tail));
}

void Connection::SendPage(std::string headers, std::shared_ptr<const std::string> body,
                          int status) {
    if (state_ == State::Closed) return;
    StopTakingBody();
    status_ = status;
    state_ = State::Sending;
    sendsLeft_ = 1;
    if (headOnly_) {
        // A prepared answer is all body: its own header block is cut out.
        if (headers.empty() && body) headers = body->substr(0, HeaderBlockLength(*body));
        body.reset();
        if (headers.ends_with("\r\n\r\n")) headers.insert(headers.size() - 2, headLines_);
    }
    stream_->Send(std::move(headers), std::move(body));
}

void Connection::StartDownload(std::shared_ptr<const UniqueFd> file, std::string headers,
                               std::uint64_t offset, std::uint64_t length, int status,
                               std::chrono::milliseconds pace) {
    if (state_ == State::Closed) return;
    if (headOnly_) {
        SendAnswer(std::move(headers), status);
        return;
    }
    StopTakingBody();
    status_ = status;
    state_ = State::Downloading;
    download_ = Download{std::move(file), offset, length, pace.count() > 0, true, nullptr};
    services_.DownloadStartedOrEnded();
    if (download_.paced) services_.StartPacer(*this, pace);
    stream_->Send(std::move(headers));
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
    const std::uint64_t count = std::min<std::uint64_t>(bytes.size(), receive_.remaining);
    if (receive_.ended || count == 0) return;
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
    if (!inputPaused_ || !stream_) return;
    inputPaused_ = false;
    stream_->ResumeInput();
}

void Connection::SendNextChunk() {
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
    stream_->SendFile(download_.file, offset, chunk);
}

void Connection::FinishDownload() {
    Close();
}

void Connection::Close() {
    if (state_ == State::Closed) return;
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
